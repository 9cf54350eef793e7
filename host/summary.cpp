/*
 * Turns the results of a run's experiments into a JSON summary, writes that to a file, and prints
 * a table of chosen averages for reading on a terminal. The JSON and the table are built
 * separately from the same results, so a change to one does not show in the other. The JSON
 * carries all averages and the named final states, while the table shows a fixed choice of
 * averages and closes with a line of statistics per experiment. Values that are not finite become
 * null in the JSON and "-" in the table.
 */
#include "host/summary.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <stdexcept>

#include "plant/symbols.h"

namespace nerola::host {
namespace {

constexpr int kJsonIndent = 2;
constexpr int kLabelWidth = 34;
constexpr int kValueWidth = 12;
// Significant digits, not decimals, in the stream's default format: 1234.56 prints as 1235 and
// 1.23456 as 1.235.
constexpr int kTablePrecision = 4;

// JSON has no NaN or infinity: those are written as null.
nlohmann::json Number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Builds one experiment's entry. The converged flag and the remaining change are written for the
// steady experiment only, so a reader must expect them to be absent from a dynamic one.
nlohmann::json ExperimentJson(const ExperimentResult& r) {
  nlohmann::json e;
  e["complete"] = r.complete;
  e["message"] = r.message;
  e["start_day"] = Number(r.start_day);
  e["end_day"] = Number(r.end_day);
  if (r.kind == ExperimentKind::kSteady) {
    e["converged"] = r.converged;
    e["remaining_change"] = Number(r.remaining_change);
  }
  e["averaging_start_day"] = Number(r.averaging_start_day);
  e["stats"] = {{"steps", r.stats.steps},
                {"rhs_evals", r.stats.rhs_evals},
                {"jac_evals", r.stats.jac_evals},
                {"wall_seconds", r.stats.wall_seconds}};
  // Made an object explicitly, so that a result without averages gives {} and not null;
  // final_states below is treated the same way.
  nlohmann::json averages = nlohmann::json::object();
  for (const AverageValue& a : r.averages) {
    averages[a.name] = {{"value", Number(a.value)}, {"unit", a.unit}};
  }
  e["averages"] = averages;
  e["balances"] = r.balances;
  // The state at the end, by symbol name: what the run leaves behind, and
  // what a later run can start from.
  nlohmann::json final_states = nlohmann::json::object();
  for (std::size_t i = 0; i < r.final_states.size(); ++i) {
    const symbols::Symbol* s = symbols::At(layout::Array::States, static_cast<int>(i));
    // Positions in the state array without a symbol are left out, so the object may have fewer
    // entries than the array.
    if (s != nullptr) final_states[s->name] = Number(r.final_states[i]);
  }
  e["final_states"] = final_states;
  return e;
}

// A linear search for the exact name; null when the experiment has no such average. The pointer
// leads into r and is valid only as long as its averages are unchanged.
const AverageValue* FindAverage(const ExperimentResult& r, const std::string& name) {
  for (const AverageValue& a : r.averages) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// The second name must equal an AverageValue's name exactly. One that matches nothing is no error:
// its row prints "-" in each column.
struct TableLine {
  const char* label;
  const char* average;
};
constexpr TableLine kTable[] = {
    {"Effluent COD", "Permeate_1.COD"},
    {"Effluent NH4-N", "Permeate_1.C(S_NH)"},
    {"Effluent NO3-N", "Permeate_1.C(S_NO)"},
    {"Effluent TKN", "Permeate_1.TKN"},
    {"Effluent total N", "Permeate_1.TN"},
    {"Effluent total P", "Permeate_1.TP"},
    {"Effluent TSS", "Permeate_1.TSS"},
    {"Permeate flow", "Permeate_1.Q"},
    {"Overflow", "AeratedTank.OverflowFlow"},
    {"Aerated tank volume", "AeratedTank.V"},
    {"Aerated tank DO", "AeratedTank.C(S_O)"},
    {"Aerated tank KLa", "AeratedTank.KLa"},
    {"MLSS aerated", "MLSS_Aerob"},
    {"MLSS anoxic", "MLSS_Anoxic"},
    {"MLSS anaerobic", "MLSS_Anaerob"},
    {"Mean sludge age (totalSRT)", "totalSRT"},
    {"HRT anaerobic (actual)", "AnaerobicTank_HRTactual"},
    {"HRT anoxic (actual)", "AnoxicTank_HRTactual"},
    {"HRT aerated (actual)", "AeratedTank_HRTactual"},
    {"HRT aerated (nominal)", "AeratedTank_HRT"},
    {"Energy per m3 treated", "EnergyPerVolume"},
};

}  // namespace

nlohmann::json SummaryJson(const std::string& description,
                           const std::vector<ExperimentResult>& results) {
  nlohmann::json summary;
  summary["description"] = description;
  // Starts false for an empty list, so a run without experiments does not count as complete;
  // otherwise one incomplete experiment is enough to make it false.
  bool complete = !results.empty();
  nlohmann::json experiments = nlohmann::json::object();
  for (const ExperimentResult& r : results) {
    // Keyed by kind, so the results should hold each kind at most once: a second one would replace
    // the first.
    experiments[ExperimentKey(r.kind)] = ExperimentJson(r);
    complete = complete && r.complete;
  }
  summary["complete"] = complete;
  summary["experiments"] = experiments;
  return summary;
}

void WriteSummary(const std::filesystem::path& file, const nlohmann::json& summary) {
  std::ofstream out(file);
  if (!out) throw std::runtime_error(file.string() + ": cannot write");
  out << summary.dump(kJsonIndent) << '\n';
  if (!out) throw std::runtime_error(file.string() + ": write failed");
}

void PrintSummaryTable(std::ostream& out, const std::vector<ExperimentResult>& results) {
  // Besides having nothing to print, an empty list must stop here because the rows below call
  // results.front().
  if (results.empty()) return;
  out << std::left << std::setw(kLabelWidth) << "";
  for (const ExperimentResult& r : results) {
    out << std::right << std::setw(kValueWidth) << ExperimentKey(r.kind);
  }
  out << "  unit\n";
  for (const TableLine& line : kTable) {
    // The unit column comes from the first experiment alone and stays blank when that one lacks
    // the average.
    const AverageValue* first = FindAverage(results.front(), line.average);
    out << std::left << std::setw(kLabelWidth) << line.label;
    for (const ExperimentResult& r : results) {
      const AverageValue* a = FindAverage(r, line.average);
      // setw holds only for the next item written, so it is set anew for each cell, ahead of both
      // the number and the dash.
      out << std::right << std::setw(kValueWidth);
      if (a != nullptr && std::isfinite(a->value)) {
        out << std::setprecision(kTablePrecision) << a->value;
      } else {
        out << "-";
      }
    }
    out << "  " << (first != nullptr ? first->unit : "") << '\n';
  }
  for (const ExperimentResult& r : results) {
    // The message is printed for each experiment, complete or not; the INCOMPLETE mark in front of
    // it is what tells the two apart.
    out << ExperimentKey(r.kind) << ": days " << r.start_day << " to " << r.end_day
        << " (averages from day " << r.averaging_start_day << "), " << r.stats.steps << " steps, "
        << r.stats.rhs_evals << " right-hand sides, " << r.stats.jac_evals << " Jacobians, "
        << std::setprecision(3) << r.stats.wall_seconds << " s; "
        << (r.complete ? "" : "INCOMPLETE: ") << r.message << '\n';
  }
}

}  // namespace nerola::host
