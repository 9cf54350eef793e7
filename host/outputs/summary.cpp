/*
 * Turns the results of a run's experiments into the summary's JSON document and into text tables
 * for a stream. SummaryJson builds the document in memory, with one ExperimentJson per experiment,
 * and WriteSummary puts it into a file; the Print functions read the same experiments directly,
 * not the JSON. Both paths take averages, indices and step-limiting states from the same calls, so
 * a change to one of those shows in the file and in the printed text. Non-finite numbers become
 * null in the one and a dash in the table's cells.
 */
#include "host/outputs/summary.h"

#include <cmath>
#include <iomanip>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "calcvar/catalog.h"
#include "host/common/replace_file.h"
#include "host/outputs/operation.h"
#include "host/outputs/permit_results.h"
#include "host/outputs/plant_streams.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {

constexpr int kJsonIndent = 2;
// A width is a minimum: a longer label is not cut but pushes its row's values out of line.
constexpr int kLabelWidth = 34;
constexpr int kValueWidth = 12;
// Significant digits while the stream is in its default notation: 1234.56 prints as 1235 and
// 0.123456 as 0.1235.
constexpr int kTablePrecision = 4;
// How many step-limiting states the summary names.
constexpr std::size_t kListedLimitingStates = 10;

// JSON has no NaN or infinity: those are written as null.
nlohmann::json Number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

const char* GroupName(ReportGroup group) {
  // There is no default case, so that a compiler can warn when a new group has no name here.
  switch (group) {
    case ReportGroup::kEffluent:
      return "effluent";
    case ReportGroup::kOperation:
      return "operation";
    case ReportGroup::kNone:
      break;
  }
  return "";
}

// The summarised quantities with their labels and report groups: the
// report builds its cards from this list. An effluent quantity the permit
// limits on average carries that limit.
nlohmann::json QuantitiesJson(const std::vector<PermitLimit>& permit) {
  nlohmann::json list = nlohmann::json::array();
  for (const SummarisedQuantity& q : kSummarisedQuantities) {
    nlohmann::json item = {{"name", q.name}, {"label", q.label}, {"group", GroupName(q.group)}};
    // The permit's name of an effluent quantity, which the report looks up
    // in the permit's limits.
    for (const EffluentQuantity& e : kEffluentQuantities) {
      // Matched by the variables summed, in their order, not by name. Comparing the second one too
      // keeps TKN alone, whose second is empty, apart from total N, which adds nitrate to TKN.
      if (e.factor == 1 && e.sum_of[0] == q.sum_of[0] && e.sum_of[1] == q.sum_of[1])
        item["permit_quantity"] = e.name;
    }
    for (const PermitLimit& l : permit) {
      // Relies on the loop above having set "permit_quantity". The contains test comes first
      // because [] on a missing key would insert a null into the item. If two average limits name
      // the same quantity, the later one stays.
      if (l.criterion == PermitCriterion::kAverage && item.contains("permit_quantity") &&
          item["permit_quantity"] == l.quantity)
        item["limit"] = l.value;
    }
    list.push_back(item);
  }
  return list;
}

// The states that most often had the largest weighted local error, most
// first: the ones that set the step size.
std::vector<std::pair<std::string, long>> StepLimitingStates(const IntegratorStats& s) {
  std::vector<std::pair<std::string, long>> list;
  for (std::size_t i = 0; i < s.step_limited_by.size(); ++i) {
    // A state that never limited a step is left out, so the list may be shorter than its cap, or
    // empty.
    if (s.step_limited_by[i] == 0) continue;
    list.emplace_back(symbols::NameAt(layout::Array::States, static_cast<int>(i)),
                      s.step_limited_by[i]);
  }
  // The stable sort keeps states with equal counts in slot order, so equal results list alike:
  // counts 0, 7, 3, 7 give slots 1, 3, 2. The cut must follow the sort, or it would drop states by
  // slot and not by count.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (list.size() > kListedLimitingStates) list.resize(kListedLimitingStates);
  return list;
}

nlohmann::json StatsJson(const ExperimentResult& r) {
  const IntegratorStats& s = r.stats;
  const EvaluationCounts& e = r.evaluations;
  // An array of objects, because an object keyed by state name would sort by name and lose the
  // order of most steps first.
  nlohmann::json limiting = nlohmann::json::array();
  for (const auto& [name, steps] : StepLimitingStates(s)) {
    limiting.push_back({{"state", name}, {"steps", steps}});
  }
  return {{"steps", s.steps},
          {"failed_steps", s.failed_steps},
          {"rhs_evals", s.rhs_evals},
          {"jac_evals", s.jac_evals},
          {"linear_setups", s.linear_setups},
          {"newton_iterations", s.newton_iterations},
          {"newton_failures", s.newton_failures},
          {"steps_by_order", s.steps_by_order},
          {"step_limited_by", limiting},
          {"plant_evaluations",
           {{"corrector", e.corrector},
            {"jacobian", e.jacobian},
            {"pattern", e.pattern},
            {"accepted_steps", e.accepted_steps},
            {"output_rows", e.output_rows},
            {"measurement", e.measurement},
            {"other", e.other},
            {"total", e.total}}},
          {"wall_seconds", s.wall_seconds}};
}

// Builds one experiment's entry in the summary. The averages and stream flows come from their two
// observers, the permit results and indices from the evaluation window, and the rest from the
// integrator's result and the balance.
nlohmann::json ExperimentJson(const ExperimentOutputs& o) {
  const ExperimentResult& r = o.result;
  nlohmann::json e;
  e["complete"] = r.complete;
  e["message"] = r.message;
  e["start_day"] = Number(r.start_day);
  e["end_day"] = Number(r.end_day);
  // Only a steady experiment has these two keys; readers of a dynamic one must not expect them.
  if (r.kind == ExperimentKind::kSteady) {
    e["converged"] = r.converged;
    e["remaining_change"] = Number(r.remaining_change);
  }
  e["averaging_start_day"] = Number(o.averages.window_start_day());
  e["stats"] = StatsJson(r);
  nlohmann::json averages = nlohmann::json::object();
  for (const AverageValue& a : o.averages.Results()) {
    averages[a.name] = {{"value", Number(a.value)}, {"unit", a.unit}};
  }
  e["averages"] = averages;
  // Over the evaluation window: the permit's limits and the indices.
  const time_criteria::Window window = o.EvaluationWindow();
  e["permit"] = PermitJson(o.record, window);
  nlohmann::json indices = nlohmann::json::object();
  // "order": the order of the printed table (a JSON object sorts its keys).
  const std::vector<IndexValue> values = o.Indices();
  for (std::size_t k = 0; k < values.size(); ++k) {
    const IndexValue& v = values[k];
    indices[std::string(v.name)] = {
        {"value", Number(v.value)}, {"unit", v.unit}, {"label", v.label}, {"order", k}};
  }
  e["indices"] = indices;
  nlohmann::json flows = nlohmann::json::object();
  // Plain numbers without units, keyed by the names that the "flow" of the summary's streams
  // refers to. Two streams may share one entry, as the anaerobic tank's inlet and outlet share
  // InletJunction.Q.
  for (const AverageValue& a : o.stream_flows.Results()) flows[a.name] = Number(a.value);
  e["stream_flows"] = flows;
  // The key is present even without balances, then with null.
  e["balances"] = o.balance.started() ? o.balance.ToJson() : nlohmann::json();
  // The state at the end, by symbol name: what the run leaves behind, and
  // what a later run can start from.
  nlohmann::json final_states = nlohmann::json::object();
  for (std::size_t i = 0; i < r.final_states.size(); ++i) {
    const symbols::Symbol* s = symbols::At(layout::Array::States, static_cast<int>(i));
    // A slot without a symbol has no name to be stored under and is skipped.
    if (s != nullptr) final_states[s->name] = Number(r.final_states[i]);
  }
  e["final_states"] = final_states;
  nlohmann::json control_states = nlohmann::json::object();
  // Values and names are paired by position, and the loop stops at the end of the shorter list.
  for (std::size_t k = 0; k < r.final_control_states.size() && k < r.control_state_names.size();
       ++k) {
    control_states[r.control_state_names[k]] = Number(r.final_control_states[k]);
  }
  e["final_control_states"] = control_states;
  e["operation"] = OperationJson(o);
  return e;
}

// Returns a copy of the first average of that name, or nothing, which the table prints as a dash
// and an empty unit.
std::optional<AverageValue> FindAverage(const std::vector<AverageValue>& averages,
                                        std::string_view name) {
  for (const AverageValue& a : averages) {
    if (a.name == name) return a;
  }
  return std::nullopt;
}

}  // namespace

// Keeps the catalog's order. WriteReport calls this as well, to fill in a summary that lacks the
// list, so the shape of the entries must stay the same for both.
nlohmann::json CalculatedVariablesJson() {
  nlohmann::json calculated = nlohmann::json::array();
  for (const calcvar::CatalogEntry& c : calcvar::kCatalog) {
    calculated.push_back({{"name", c.variable},
                          {"label", c.label},
                          {"unit", c.unit},
                          {"formula", calcvar::FormulaName(c.formula)}});
  }
  return calculated;
}

nlohmann::json SummaryJson(const std::string& description,
                           const std::vector<ExperimentOutputs>& experiments) {
  nlohmann::json summary;
  summary["description"] = description;
  // A run without experiments counts as incomplete; otherwise a single incomplete experiment makes
  // the whole run so.
  bool complete = !experiments.empty();
  nlohmann::json by_key = nlohmann::json::object();
  for (const ExperimentOutputs& o : experiments) {
    // Keyed by kind: a second experiment of the same kind would replace the first.
    by_key[ExperimentKey(o.result.kind)] = ExperimentJson(o);
    complete = complete && o.result.complete;
  }
  summary["complete"] = complete;
  // The limits are taken from the first experiment's record and stand for the whole run; without
  // experiments no quantity carries a limit.
  summary["quantities"] = QuantitiesJson(experiments.empty() ? std::vector<PermitLimit>{}
                                                             : experiments.front().record.limits());
  nlohmann::json streams = nlohmann::json::array();
  for (const PlantStream& s : kPlantStreams) {
    streams.push_back({{"from", s.from}, {"to", s.to}, {"flow", s.flow}, {"label", s.label}});
  }
  summary["streams"] = streams;
  summary["calculated_variables"] = CalculatedVariablesJson();
  summary["experiments"] = by_key;
  return summary;
}

void WriteSummary(const std::filesystem::path& file, const nlohmann::json& summary) {
  // The text is complete before ReplaceFile is called, so an exception from dump, as for a string
  // that is not UTF-8, leaves the file untouched.
  ReplaceFile(file, summary.dump(kJsonIndent) + '\n');
}

// Prints one column per experiment: first the averages, then the indices, followed by the permit
// results, a line on each run and the warnings.
void PrintSummaryTable(std::ostream& out, const std::vector<ExperimentOutputs>& experiments) {
  // The code below takes units and index labels from the first experiment, so there must be one.
  if (experiments.empty()) return;
  std::vector<std::vector<AverageValue>> averages;
  for (const ExperimentOutputs& o : experiments) averages.push_back(o.averages.Results());
  out << std::left << std::setw(kLabelWidth) << "";
  for (const ExperimentOutputs& o : experiments) {
    out << std::right << std::setw(kValueWidth) << ExperimentKey(o.result.kind);
  }
  out << "  unit\n";
  for (const SummarisedQuantity& q : kSummarisedQuantities) {
    // Quantities with an empty label, such as PermeateVolume, go into the JSON only.
    if (q.label.empty()) continue;
    const std::optional<AverageValue> first = FindAverage(averages.front(), q.name);
    out << std::left << std::setw(kLabelWidth) << q.label;
    for (const std::vector<AverageValue>& list : averages) {
      const std::optional<AverageValue> a = FindAverage(list, q.name);
      // A width holds for the next output only, so it is set again for each cell, here ahead of
      // both the number and the dash.
      out << std::right << std::setw(kValueWidth);
      if (a && std::isfinite(a->value)) {
        out << std::setprecision(kTablePrecision) << a->value;
      } else {
        out << "-";
      }
    }
    out << "  " << (first ? first->unit : "") << '\n';
  }
  // The indices, over each experiment's evaluation window.
  std::vector<std::vector<IndexValue>> indices;
  for (const ExperimentOutputs& o : experiments) indices.push_back(o.Indices());
  // Rows are matched by position, with label and unit from the first experiment. This needs
  // Indices to return the same indices in the same order for each experiment.
  for (std::size_t k = 0; k < indices.front().size(); ++k) {
    out << std::left << std::setw(kLabelWidth) << indices.front()[k].label;
    for (const std::vector<IndexValue>& list : indices) {
      out << std::right << std::setw(kValueWidth);
      if (std::isfinite(list[k].value)) {
        out << std::setprecision(kTablePrecision) << list[k].value;
      } else {
        out << "-";
      }
    }
    out << "  " << indices.front()[k].unit << '\n';
  }
  for (const ExperimentOutputs& o : experiments) {
    PrintPermit(out, ExperimentKey(o.result.kind), o.record, o.EvaluationWindow());
  }
  for (const ExperimentOutputs& o : experiments) {
    const ExperimentResult& r = o.result;
    out << ExperimentKey(r.kind) << ": days " << r.start_day << " to " << r.end_day
        << " (averages from day " << (o.averages.window_start_day()) << "), " << r.stats.steps
        << " steps, " << r.stats.rhs_evals << " right-hand sides, " << r.stats.jac_evals
        << " Jacobians, " << std::setprecision(3) << r.stats.wall_seconds << " s; "
        << (r.complete ? "" : "INCOMPLETE: ") << r.message << '\n';
  }
  for (const ExperimentOutputs& o : experiments) {
    for (const std::string& w : OperationWarnings(o)) out << "warning: " << w << '\n';
  }
}

void PrintStatistics(std::ostream& out, const std::vector<ExperimentOutputs>& experiments) {
  for (const ExperimentOutputs& o : experiments) {
    const IntegratorStats& s = o.result.stats;
    const EvaluationCounts& e = o.result.evaluations;
    out << ExperimentKey(o.result.kind) << " integrator statistics:\n"
        << "  steps " << s.steps << " (failed error tests " << s.failed_steps << "), by order";
    for (std::size_t q = 0; q < s.steps_by_order.size(); ++q) {
      // The vector starts at order one: element 0 prints as "1:".
      out << ' ' << q + 1 << ':' << s.steps_by_order[q];
    }
    out << "\n  Newton iterations " << s.newton_iterations << " (convergence failures "
        << s.newton_failures << "), linear setups " << s.linear_setups << ", Jacobians "
        << s.jac_evals << "\n  plant evaluations " << e.total << ": corrector " << e.corrector
        << ", Jacobians " << e.jacobian << ", pattern " << e.pattern << ", accepted steps "
        << e.accepted_steps << ", output rows " << e.output_rows << ", other " << e.other
        << "; before the control outputs " << e.measurement << '\n';
    const auto limiting = StepLimitingStates(s);
    // Without a limiting state the whole line is dropped, not printed with an empty list.
    if (!limiting.empty()) {
      out << "  states that set the step:";
      for (const auto& [name, steps] : limiting) out << ' ' << name << " (" << steps << ")";
      out << '\n';
    }
  }
}

void PrintBalances(std::ostream& out, const std::vector<ExperimentOutputs>& experiments) {
  for (const ExperimentOutputs& o : experiments) {
    // The same test that makes "balances" null in the summary; here the experiment gets no heading
    // either.
    if (!o.balance.started()) continue;
    out << ExperimentKey(o.result.kind) << " balances:\n";
    o.balance.Print(out);
  }
}

}  // namespace nerola::host
