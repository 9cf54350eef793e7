/*
 * Turns a sample of factor values into a plant run by editing the description's text. The
 * constructor parses the base description once, caching the files it names, then resolves each
 * factor to positions in the text and each output to a JSON pointer into the summary. After that,
 * Check and Run take the same path for a sample: TextFor writes the numbers in, DescriptionFor
 * parses the result, and Run goes on to call the handed-in runner and pick the outputs from the
 * summary. The text, the cache and the resolved positions are fixed after construction, which is
 * what lets Check be called from several threads.
 */
#include "host/study/study_plant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"
#include "host/description/default_plant_data.h"
#include "host/description/values_in_text.h"
#include "host/outputs/averages.h"
#include "host/outputs/balance.h"
#include "host/outputs/indices.h"
#include "host/outputs/summarised_quantities.h"
#include "host/outputs/summary.h"
#include "host/simulation/calc_vars.h"
#include "plant/design_names.h"
#include "plant/units.h"

namespace nerola::host::study {
namespace {

namespace fs = std::filesystem;

constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();
// Sections whose keys a factor may name directly as <section>.<key>. ResolveFactors splits such a
// name at its first dot and does not look the key up; whether the key exists is left to the
// description reader.
constexpr std::string_view kSettingSections[] = {"steady", "dynamic", "solver",
                                                 "output", "limits",  "level_control"};
// The order matters: ResolveOutputs uses a name's position here as the index into the summary's
// balances/quantities array and into kBalanceUnits, so N is entry 2 in both.
constexpr std::string_view kBalanceNames[] = {"water", "COD", "N", "P"};
constexpr std::string_view kBalanceFields[] = {
    "influent", "permeate",   "waste",    "overflow", "stored_tanks", "stored_lags",
    "removed",  "held_start", "held_end", "error",    "error_percent"};
constexpr std::string_view kTurnover[] = {"oxygen_transferred", "oxygen_consumed",
                                          "nitrogen_gas_formed"};
// The numbers of a permit limit's result a study may take.
constexpr std::string_view kPermitFields[] = {"value", "violation_percent", "violations",
                                              "longest_violation_hours"};
// Numbers of an experiment's entry that are not averages.
struct RunNumber {
  // The key is the output's name after the experiment, and the pointer is relative to that
  // experiment's entry: "dynamic.steps" is read at /experiments/dynamic/stats/steps. An empty unit
  // means the number has none.
  std::string_view key, pointer, unit;
};
constexpr RunNumber kRunNumbers[] = {
    {"end_day", "/end_day", "d"},
    {"remaining_change", "/remaining_change", ""},
    {"steps", "/stats/steps", ""},
    {"wall_seconds", "/stats/wall_seconds", "s"},
    // How the plant was operated: the sludge in the overflow and the
    // low-level protection's totals.
    {"effective_SRT", "/operation/effective_SRT", "d"},
    {"overflow_sludge_share", "/operation/overflow_sludge_share", ""},
    {"protection.days_at_V_Min", "/operation/protection/days_at_V_Min", "d"},
    {"protection.permeate_not_delivered", "/operation/protection/permeate_not_delivered", "m3"},
    {"protection.sludge_withdrawal_cut", "/operation/protection/sludge_withdrawal_cut", "m3"}};
constexpr std::string_view kPercent = "%";

// The unit of a plant quantity or calculated variable by its name.
std::string VariableUnit(std::string_view name) {
  if (const symbols::Symbol* s = symbols::Find(std::string(name)))
    return std::string(s->unit_of_measure);
  return std::string(CalcVarUnit(name));
}

// The end of the number that starts at `begin`.
size_t NumberEnd(const std::string& text, size_t begin) {
  // Stops at a blank, a line end, a comment, a comma or a closing bracket, or at the end of the
  // text. For "12.5 # note" it stops after the 5, so replacing the number leaves the comment as it
  // was.
  size_t end = begin;
  while (end < text.size() && std::string_view(" \t\r\n#,]}").find(text[end]) == std::string::npos)
    ++end;
  return end;
}

}  // namespace

// The model keeps a reference to the study, not a copy, so the study must outlive it. Resolving
// needs the text and the parsed base, hence the order: load, parse, resolve factors, resolve
// outputs.
PlantModel::PlantModel(const StudyFile& study, ExperimentsRun run)
    : study_(study), run_(std::move(run)) {
  if (study.description.empty()) {
    name_ = kDefaultDescriptionName;
    base_dir_ = fs::current_path();
    text_ = DefaultDescriptionText();
    // The default plant's series are put in the cache under their bare file name, so the lookup
    // below finds them there and does not go to the disk.
    files_[embedded::kSeriesFileName] = DefaultSeriesText();
  } else {
    name_ = study.description.string();
    base_dir_ = study.description.parent_path();
    try {
      text_ = ReadInputFile(study.description);
    } catch (const DescriptionError& e) {
      // Puts the position where the study names its description in front of the reader's message,
      // so that the user is led to the study file as well.
      throw DescriptionError(study.description_at.ToString() + ": " + e.what());
    }
  }
  // The base description must hold by itself; reading it also caches the
  // files it names, so that the samples are read from memory.
  const bool embedded = study.description.empty();
  const Description base = ParseDescription(
      text_, name_, embedded ? fs::path() : base_dir_, [&](const fs::path& path) -> std::string {
        // The cache key must be formed as in DescriptionFor: the bare file name for the default
        // plant, the whole path otherwise. With different keys the samples would not find their
        // files.
        const std::string key = embedded ? path.filename().string() : path.string();
        auto it = files_.find(key);
        if (it == files_.end()) it = files_.emplace(key, ReadInputFile(path)).first;
        return it->second;
      });
  // Both resolvers add to one list and carry on after a bad name, so a single throw reports the
  // problems of all factors and outputs together.
  FileErrors errors;
  ResolveFactors(study, errors);
  ResolveOutputs(study, base.permit, errors);
  errors.ThrowIfAny();
}

// Each target goes through three steps: find the section and key it stands for, refuse a value
// that is already set, and record a Place for the text edit. One factor may give several places,
// all with the same factor index and so the same value. A target with an error is skipped and the
// loop goes on, to collect further errors.
void PlantModel::ResolveFactors(const StudyFile& study, FileErrors& errors) {
  const ValuesInText found = FindValuesInText(text_, name_);
  const std::map<std::string, ValueInText>& values = found.values;
  std::vector<std::string_view> candidates = SettableNames();
  std::map<std::string, std::string> set_by;
  for (size_t f = 0; f < study.factors.size(); ++f) {
    const Factor& factor = study.factors[f];
    // The factor's unit: its first target's (a design name's own).
    const symbols::DesignName* design = symbols::FindDesignName(factor.targets.front());
    const symbols::Symbol* first = symbols::Find(factor.targets.front());
    // Added once per factor before any target can be skipped, so that the index into factor_units_
    // stays the factor's index. The lookup takes the front target, so a factor must have at least
    // one.
    factor_units_.push_back(design != nullptr  ? std::string(design->unit_of_measure)
                            : first != nullptr ? std::string(first->unit_of_measure)
                                               : "");
    // A design name sets each of its members.
    std::vector<std::string> targets;
    for (const std::string& target : factor.targets) {
      if (const symbols::DesignName* d = symbols::FindDesignName(target)) {
        targets.insert(targets.end(), d->members.begin(), d->members.end());
      } else {
        targets.push_back(target);
      }
    }
    for (const std::string& target : targets) {
      // The table the value lives in and its key there.
      std::string section, key;
      // A name in the symbol table needs no section from the user: its array and filler decide
      // between [parameters] and [inputs]. Names that are not symbols carry their section in front
      // of a dot and are split below.
      if (const symbols::Symbol* s = symbols::Find(target)) {
        if (symbols::IsGivenParameter(s->array, s->filler)) {
          section = "parameters";
        } else if (symbols::IsKernelInput(s->array, s->filler)) {
          section = "inputs";
        } else {
          errors.Add(factor.where, "factor " + Quoted(factor.name) + ": " + Quoted(target) +
                                       " is not a value the description sets (a parameter, a "
                                       "kernel input, initial.<unit>.<key> or a setting)");
          continue;
        }
        key = target;
      } else {
        const size_t dot = target.find('.');
        const std::string head = target.substr(0, dot);
        const bool setting = std::find(std::begin(kSettingSections), std::end(kSettingSections),
                                       head) != std::end(kSettingSections);
        // A controller's value by its name: controller.<name>.<key>, as
        // written in its block.
        const bool in_block = head == "controller" || head == "initial";
        if (dot != std::string::npos && in_block) {
          // The section here has two parts, so the split is at the second dot: "controller.a.b"
          // gives section "controller.a" and key "b". With only one dot the section stays empty
          // and the name is reported as unknown.
          const size_t second = target.find('.', dot + 1);
          if (second != std::string::npos) {
            section = target.substr(0, second);
            key = target.substr(second + 1);
          }
        } else if (dot != std::string::npos && setting) {
          section = head;
          key = target.substr(dot + 1);
        }
        // A unit's contents may come from the description's base: any
        // tank or lag is a place the value can be written to.
        bool known_unit = false;
        for (const plant::TankUnit& t : plant::units::kTanks) {
          known_unit = known_unit || section == "initial." + std::string(t.name);
        }
        for (const plant::units::LagUnit& l : plant::units::kLags) {
          known_unit = known_unit || section == "initial." + std::string(l.name);
        }
        // An initial value is accepted if it is written in the text, if its table is there, or if
        // the unit is a known tank or lag. A controller's value must already be written, since a
        // controller is known only by its block. Setting sections pass here with any key.
        if (section.empty() ||
            (section.rfind("initial.", 0) == 0 && values.count(section + "." + key) == 0 &&
             found.tables.count(section) == 0 && !known_unit) ||
            (section.rfind("controller.", 0) == 0 && values.count(section + "." + key) == 0)) {
          errors.Add(factor.where, "factor " + Quoted(factor.name) + ": unknown name " +
                                       Quoted(target) + Suggestion(target, candidates));
          continue;
        }
      }
      const std::string path = section + "." + key;
      // The path, not the target's spelling, identifies a value. If a design name has the given
      // parameter X as a member and another factor targets X itself, both come to "parameters.X"
      // and the second is refused. This also ensures that no two places replace the same number.
      if (const auto [it, fresh] = set_by.emplace(path, factor.name); !fresh) {
        errors.Add(factor.where, "factor " + Quoted(factor.name) + " sets " + Quoted(target) +
                                     ", which factor " + Quoted(it->second) + " sets too");
        continue;
      }
      Place place;
      place.factor = static_cast<int>(f);
      if (const auto it = values.find(path); it != values.end()) {
        // Only a number can be replaced: a string or a table at this path would not end where
        // NumberEnd stops.
        if (!it->second.is_number) {
          errors.Add(factor.where, "factor " + Quoted(factor.name) + ": " + Quoted(target) +
                                       " is " + it->second.type_name + " in " + name_ +
                                       ", not a number");
          continue;
        }
        place.begin = it->second.begin;
        place.end = NumberEnd(text_, place.begin);
      } else {
        // Not written in the description (it has a default, or the value
        // comes from its base): a line of its own just below the section's
        // header, or, without one, a dotted key at the top of the file
        // (where it belongs to no section, and where several may go).
        const std::string header = "[" + section + "]";
        size_t at = 0;
        bool found = false;
        std::istringstream lines(text_);
        for (std::string line; std::getline(lines, line);) {
          // getline drops the newline, so one is added for each line; at the header, the count is
          // the offset of the line after it. With "[steady]" as the first line that is 8 + 1 = 9.
          at += line.size() + 1;
          // The part from '#' on is cut off first, so a header with a comment behind it is still
          // recognised.
          if (std::string(TrimBlanks(line.substr(0, line.find('#')))) == header) {
            found = true;
            break;
          }
        }
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        // A byte order mark has to stay the first thing in the file, so a key at the top goes
        // behind its three bytes.
        const size_t top = text_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        place.begin = place.end = found ? std::min(at, text_.size()) : top;
        // For section "solver" and key "k" the new line starts with "k" = in quotes below the
        // header, or with solver."k" = at the top of the file. A prefix that is not empty is also
        // how TextFor tells an insertion from a replacement, and TextFor adds the newline.
        place.insert_prefix = (found ? "" : section + ".") + "\"" + key + "\" = ";
      }
      places_.push_back(place);
    }
  }
  // The last position comes first because an edit shifts all the text behind it. Writing a longer
  // number at offset 200 leaves offset 120 valid; the other way round, the second edit would land
  // in the wrong place.
  std::sort(places_.begin(), places_.end(),
            [](const Place& a, const Place& b) { return a.begin > b.begin; });
}

// Builds the list of names that exist, which serves only the suggestion in the error message, then
// matches each output against the same tables to get its pointer and unit. An output whose pointer
// is still empty after all the tables is reported as unknown.
void PlantModel::ResolveOutputs(const StudyFile& study, const PermitSettings& permit,
                                FileErrors& errors) {
  std::vector<std::string> names;
  for (const SummarisedQuantity& q : kSummarisedQuantities) names.emplace_back(q.name);
  // The indices, and each permit limit's figure and violations.
  for (std::string_view index : IndexNames()) names.push_back("index." + std::string(index));
  // The name and pointer are relative to an experiment, like those of RunNumber. A limit with key
  // K gives "permit.K" for its value and "permit.K.violations" and the like for the other fields.
  struct PermitOutput {
    std::string name, pointer, unit;
  };
  std::vector<PermitOutput> permit_outputs;
  for (const PermitLimit& l : permit.limits) {
    const std::string key = l.Key();
    // Hours above a limit are counted in hours whatever is measured. Otherwise the limit's own
    // unit is used, and without one the unit of the first variable in its sum.
    const std::string value_unit = l.criterion == PermitCriterion::kHoursAbove ? "h"
                                   : !l.unit.empty()                           ? l.unit
                                                     : VariableUnit(l.sum_of.front());
    for (std::string_view field : kPermitFields) {
      const std::string unit = field == "value"               ? value_unit
                               : field == "violation_percent" ? std::string(kPercent)
                               : field == "violations"        ? ""
                                                              : "h";
      permit_outputs.push_back(
          {"permit." + key + (field == "value" ? "" : "." + std::string(field)),
           "/permit/limits/" + key + "/" + std::string(field), unit});
    }
  }
  for (const PermitOutput& p : permit_outputs) names.push_back(p.name);
  for (std::string_view b : kBalanceNames) {
    for (std::string_view field : kBalanceFields)
      names.push_back("balance." + std::string(b) + "." + std::string(field));
  }
  for (std::string_view t : kTurnover) names.push_back("turnover." + std::string(t));
  for (const RunNumber& r : kRunNumbers) names.emplace_back(r.key);
  std::vector<std::string> experiments;
  // Any setting other than "dynamic" includes the steady experiment, and any other than "steady"
  // includes the dynamic one, so a study that runs both gets both sets of names.
  if (study.experiments != "dynamic") experiments.emplace_back("steady");
  if (study.experiments != "steady") experiments.emplace_back("dynamic");
  std::vector<std::string_view> full;
  std::vector<std::string> storage;
  for (const std::string& e : experiments) {
    for (const std::string& n : names) storage.push_back(e + "." + n);
  }
  // The views are taken only once storage is complete: a push_back that reallocates moves the
  // strings and would leave earlier views dangling.
  for (const std::string& s : storage) full.push_back(s);

  for (const Output& o : study.outputs) {
    // Only the first dot separates the experiment, as the rest may hold dots of its own:
    // "steady.balance.N.error" becomes "steady" and "balance.N.error", and is read at
    // /experiments/steady/balances/quantities/2/error.
    const size_t dot = o.name.find('.');
    const std::string experiment = o.name.substr(0, dot);
    const std::string rest = dot == std::string::npos ? "" : o.name.substr(dot + 1);
    std::string pointer, unit;
    if (std::find(experiments.begin(), experiments.end(), experiment) != experiments.end()) {
      const std::string base = "/experiments/" + experiment;
      for (const SummarisedQuantity& q : kSummarisedQuantities) {
        if (rest != q.name) continue;
        pointer = base + "/averages/" + std::string(q.name) + "/value";
        // The weighting may fix the unit of an average; if it gives none, the unit is that of the
        // first variable in the sum.
        unit = WeightedUnit(q.weighting);
        if (unit.empty()) unit = VariableUnit(q.sum_of.front());
      }
      for (size_t b = 0; b < std::size(kBalanceNames); ++b) {
        for (std::string_view field : kBalanceFields) {
          if (rest != "balance." + std::string(kBalanceNames[b]) + "." + std::string(field))
            continue;
          pointer = base + "/balances/quantities/" + std::to_string(b) + "/" + std::string(field);
          unit = field == "error_percent" ? kPercent : kBalanceUnits[b];
        }
      }
      for (std::string_view t : kTurnover) {
        if (rest == "turnover." + std::string(t)) {
          pointer = base + "/balances/turnover/" + std::string(t);
          unit = kTurnoverUnit;
        }
      }
      for (const RunNumber& r : kRunNumbers) {
        if (rest == r.key) {
          pointer = base + std::string(r.pointer);
          unit = r.unit;
        }
      }
      // Called with empty input just for the names and units of the indices; the values it returns
      // here are not used.
      for (const IndexValue& index : ComputeIndices({}, {0, 0}, {})) {
        if (rest != "index." + std::string(index.name)) continue;
        pointer = base + "/indices/" + std::string(index.name) + "/value";
        unit = index.unit;
      }
      for (const PermitOutput& p : permit_outputs) {
        if (rest != p.name) continue;
        pointer = base + p.pointer;
        unit = p.unit;
      }
    }
    if (pointer.empty()) {
      errors.Add(o.where, "output " + Quoted(o.name) +
                              " is no quantity of the summary (<experiment>.<average>, "
                              "<experiment>.balance.<water|COD|N|P>.<term>, "
                              "<experiment>.turnover.<term>, <experiment>.index.<index>, "
                              "<experiment>.permit.<limit>[.<violation_percent|violations|"
                              "longest_violation_hours>]; experiments run: " +
                              study.experiments + ")" + Suggestion(o.name, full));
    }
    // Pushed for an unknown output too, which keeps both vectors in step with study.outputs; the
    // constructor throws before such an empty pointer can be used.
    outputs_.push_back({pointer});
    output_units_.push_back(unit);
  }
}

// Works on a copy of the base text, so samples do not affect each other. The values must be in the
// order of the study's factors and cover them all, since each place indexes them without a check.
std::string PlantModel::TextFor(std::span<const double> values) const {
  std::string text = text_;
  for (const Place& p : places_) {
    // The number is written so that it reads back as the same double; a shorter form would run a
    // slightly different sample from the one recorded.
    std::string value = FormatRoundTrip(values[p.factor]);
    if (!p.insert_prefix.empty()) value = p.insert_prefix + value + "\n";
    text.replace(p.begin, p.end - p.begin, value);
  }
  return text;
}

Description PlantModel::DescriptionFor(std::span<const double> values) const {
  const bool embedded = study_.description.empty();
  Description d = ParseDescription(
      TextFor(values), name_, embedded ? fs::path() : base_dir_,
      [&](const fs::path& path) -> std::string {
        // The cache is only read here, never filled, because samples may be checked in parallel. A
        // file that was not read with the base description is therefore an error and is not loaded
        // now.
        const auto it = files_.find(embedded ? path.filename().string() : path.string());
        if (it == files_.end())
          throw DescriptionError(path.string() + ": not read with the description");
        return it->second;
      });
  // The study's own length, where it has one, is set after parsing and so wins over the
  // description's days.
  if (study_.days) d.dynamic.days = *study_.days;
  return d;
}

std::string PlantModel::Describe(std::span<const double> values) const {
  std::string text;
  for (size_t f = 0; f < study_.factors.size(); ++f) {
    text += (f == 0 ? "" : ", ") + study_.factors[f].name + " = " + FormatRoundTrip(values[f]);
  }
  return text;
}

// Parses the sample's description and throws the result away; only a DescriptionError counts as a
// refusal, and other exceptions pass through to the caller.
std::optional<std::string> PlantModel::Check(std::span<const double> values) const {
  // The valid ranges of the symbol table are the description reader's:
  // reading the sample's description checks every value against its range.
  try {
    DescriptionFor(values);
  } catch (const DescriptionError& e) {
    // The factor whose value the description rejects, where the study names it.
    const std::string message = e.what();
    // The study's own position is the fallback when the message quotes none of the factors'
    // targets.
    SourcePosition where = study_.study_at;
    for (const Factor& f : study_.factors) {
      for (const std::string& target : f.targets) {
        // The reader may quote the full name or just the key as written in its section, so both
        // are tried: for "solver.k" these are "solver.k" and "k". A target without a dot gives
        // npos + 1, which wraps to 0, so the whole name is searched for again.
        if (message.find(Quoted(target)) != std::string::npos ||
            message.find(Quoted(target.substr(target.rfind('.') + 1))) != std::string::npos)
          where = f.where;
      }
    }
    return where.ToString() + ": the description does not accept the sample (" + Describe(values) +
           "):\n  " + message;
  }
  return std::nullopt;
}

// Parses, runs and reads the outputs, with std::exception turned into a failed outcome. The time
// covers all of it, the parsing included, and is set for failed runs too.
RunOutcome PlantModel::Run(std::span<const double> values) {
  const auto start = std::chrono::steady_clock::now();
  RunOutcome outcome;
  // The vector has its full length from the start, so a failed run still returns one NaN per
  // output.
  outcome.outputs.assign(outputs_.size(), kNotComputed);
  try {
    const Description description = DescriptionFor(values);
    const std::vector<ExperimentOutputs> experiments = run_(description);
    for (const ExperimentOutputs& e : experiments) {
      // One incomplete experiment fails the whole sample, and the messages are joined with "; " so
      // that each names its experiment. No outputs are read then, not even those of an experiment
      // that did complete.
      if (!e.result.complete) {
        outcome.status = RunStatus::kFailed;
        outcome.message += (outcome.message.empty() ? "" : "; ") +
                           std::string(ExperimentKey(e.result.kind)) + ": " + e.result.message;
      }
    }
    if (outcome.status == RunStatus::kOk) {
      const nlohmann::json summary = SummaryJson(name_, experiments);
      for (size_t i = 0; i < outputs_.size(); ++i) {
        const nlohmann::json::json_pointer pointer(outputs_[i].pointer);
        // An output that is absent from this run's summary, or is there but not a number, keeps
        // its NaN and does not fail the sample.
        if (summary.contains(pointer) && summary.at(pointer).is_number())
          outcome.outputs[i] = summary.at(pointer).get<double>();
      }
      for (const ExperimentOutputs& e : experiments) {
        // A steady run that completed without converging still counts as ok and keeps its outputs;
        // only the message tells of it.
        if (e.result.kind == ExperimentKind::kSteady && !e.result.converged)
          outcome.message = "steady: " + e.result.message;
      }
    }
  } catch (const std::exception& e) {
    outcome.status = RunStatus::kFailed;
    outcome.message = e.what();
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace nerola::host::study
