// The settings sections of a description: [steady], [dynamic], [solver] and
// [output]. Every key is optional; the defaults are those of description.h
// (and the default plant's output variables).
#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "calcvar/catalog.h"
#include "host/common/number_format.h"
#include "host/description/description_reader.h"

namespace nerola::host::detail {

namespace {

// Reads one setting's value, named `name` in messages, into its place.
using ReadSetting = std::function<void(const toml::node&, const std::string& name)>;

// One key of a section and the function that checks its value and stores it. The function reports
// its own problems, so the caller gets no result back.
struct Setting {
  std::string_view key;
  ReadSetting read;
};

// A section's name without brackets, used both to find the table and to build names such as
// "solver.max_step" for messages.
struct SettingSection {
  std::string_view name;
  std::vector<Setting> settings;
};

// Draws on the same two sources as IsOutputName, so a suggested name is one that would be
// accepted; keep the two in step. Symbols come first and win ties.
const std::vector<std::string_view>& OutputNameCandidates() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const symbols::Symbol& s : symbols::All()) all.push_back(s.name);
    for (const calcvar::CatalogEntry& e : calcvar::kCatalog) all.push_back(e.variable);
    return all;
  }();
  return names;
}

// IndexOfVariable answers kCatalogSize for a name it does not find, hence the comparison with the
// size.
bool IsOutputName(std::string_view name) {
  return symbols::Find(name) != nullptr || calcvar::IndexOfVariable(name) != calcvar::kCatalogSize;
}

// The messages of ReadLinearSolver spell these choices out, so a new one must be added there as
// well.
constexpr std::string_view kLinearSolvers[] = {"dense", "klu"};

}  // namespace

// The valid ranges of the numeric settings, with their units.
namespace setting_rules {
using namespace layout::range;
// Shorter than a tenth of a second, a run ends within the time the
// integrator can tell from its start.
constexpr double kShortestRunDays = 1e-6;
// The bound of 1e-6 days is 0.0864 seconds. CheckRunLength applies this same rule, so a length
// given outside a description meets the same limit as `days` and `max_days`.
constexpr layout::Rule kRunLength = {AtLeast(kShortestRunDays), "the length of a run"};
constexpr layout::Rule kRelativeChange = {
    Open(0, 1), "a relative change: at 1 or more every run would pass at once"};
// Zero is excluded. The rule serves absolute_tolerance, the general concentration floor and the
// floors per component.
constexpr layout::Rule kTolerance = {Above(0), "the integrator's error test divides by it"};
// Zero is included here, unlike in the tolerances, because it carries a meaning of its own.
constexpr layout::Rule kMaxStep = {AtLeast(0), "the longest step; 0 sets no limit"};
constexpr layout::Rule kInterval = {Above(0), "the time between two output rows"};
constexpr layout::Rule kBudget = {Above(0), "a budget of a run; at it the run stops"};
}  // namespace setting_rules

namespace {

// A number in `rule`'s range, in `unit`.
ReadSetting InRange(DescriptionReader& reader, double* target, const layout::Rule& rule,
                    std::string_view unit) {
  // The reader and the rule are captured by reference and the target as a pointer, so all three
  // must outlive the returned function. The rules at namespace scope do; a Rule built in the call
  // would dangle.
  return [&reader, target, &rule, unit](const toml::node& node, const std::string& name) {
    if (const auto value = reader.Number(node, name)) {
      // A refused value is not written, so the target keeps its default while the problem waits in
      // the errors.
      if (rule.range.Contains(*value)) {
        *target = *value;
      } else {
        reader.errors().Add(reader.At(node.source()), OutOfRange(name, *value, rule, unit));
      }
    }
  };
}

ReadSetting Boolean(DescriptionReader& reader, bool* target) {
  return [&reader, target](const toml::node& node, const std::string& name) {
    // Only a TOML boolean will do: 1 or "true" in quotes is reported, not converted.
    if (const auto* b = node.as_boolean()) {
      *target = b->get();
    } else {
      reader.errors().Add(reader.At(node.source()), Quoted(name) + " must be true or false, not " +
                                                        std::string(TypeName(node)));
    }
  };
}

// A count of rows is whole.
ReadSetting RowCount(DescriptionReader& reader, double* target, const layout::Rule& rule) {
  // The count stays a double, like the other settings, so wholeness has to be tested: 1000.0 is
  // taken and 1000.5 is not. Under kBudget, 0.5 passes the range and fails here, which makes 1 the
  // smallest count.
  return [&reader, target, &rule](const toml::node& node, const std::string& name) {
    if (const auto value = reader.Number(node, name)) {
      if (!rule.range.Contains(*value)) {
        reader.errors().Add(reader.At(node.source()), OutOfRange(name, *value, rule, "-"));
      } else if (*value != std::floor(*value)) {
        reader.errors().Add(reader.At(node.source()), Quoted(name) + " = " +
                                                          FormatSignificant(*value, 6) +
                                                          ": must be a whole number of rows");
      } else {
        *target = *value;
      }
    }
  };
}

void ReadLinearSolver(DescriptionReader& reader, const toml::node& node, const std::string& name,
                      SolverSettings& solver) {
  const auto* text = node.as_string();
  if (text == nullptr) {
    reader.errors().Add(
        reader.At(node.source()),
        Quoted(name) + " must be \"dense\" or \"klu\", not " + std::string(TypeName(node)));
    return;
  }
  // The match is exact, so "KLU" is refused. Without a match the solver keeps the choice it had.
  for (std::string_view choice : kLinearSolvers) {
    if (text->get() == choice) {
      solver.linear_solver = text->get();
      return;
    }
  }
  // Echo escapes unprintable bytes and shortens long text, so a stray value cannot garble the
  // message.
  reader.errors().Add(
      reader.At(node.source()),
      Quoted(name) + " must be \"dense\" or \"klu\", not \"" + Echo(text->get()) + "\"");
}

// [solver.concentration_floors]: a floor per component, by name.
void ReadComponentFloors(DescriptionReader& reader, const toml::node& node, const std::string& name,
                         SolverSettings& solver) {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    reader.errors().Add(
        reader.At(node.source()),
        Quoted(name) + " must be a table of component floors, not " + std::string(TypeName(node)));
    return;
  }
  // The list starts at S_I, so a component numbered before it is reported as unknown. Its
  // positions therefore lag behind the component numbers by S_I.
  std::vector<std::string_view> components(kComponentNames.begin() + comp::S_I,
                                           kComponentNames.end());
  for (auto&& [key, value] : *table) {
    const std::string entry = name + "." + std::string(key.str());
    const auto at = std::find(components.begin(), components.end(), key.str());
    if (at == components.end()) {
      reader.errors().Add(reader.At(key.source()), "unknown component " + Quoted(key.str()) +
                                                       " in " + Quoted(name) +
                                                       Suggestion(key.str(), components));
      continue;
    }
    // Turns the position back into a component number: the third name in the list, at offset 2, is
    // S_I + 2. This relies on kComponentNames following the numbering of `comp`.
    const int component = comp::S_I + static_cast<int>(at - components.begin());
    if (const auto floor = reader.Number(value, entry)) {
      if (setting_rules::kTolerance.range.Contains(*floor)) {
        // Indexed by the full component number, not by the position in the shortened list.
        solver.component_floors[component] = *floor;
      } else {
        reader.errors().Add(
            reader.At(value.source()),
            OutOfRange(entry, *floor, setting_rules::kTolerance, ConcentrationUnit(component)));
      }
    }
  }
}

// [output] variables: names of symbols or calculated variables, each once.
// True when the setting is a list (an empty one too): then the default
// plant's variables are not taken.
bool ReadOutputVariables(DescriptionReader& reader, const toml::node& node, const std::string& name,
                         OutputSettings& output) {
  // A bad item is reported and skipped while the good ones around it are kept, in the order they
  // are listed. The result is true even if every item was refused, so errors in a list do not
  // bring in the defaults.
  const toml::array* list = node.as_array();
  if (list == nullptr) {
    reader.errors().Add(
        reader.At(node.source()),
        Quoted(name) + " must be a list of variable names, not " + std::string(TypeName(node)));
    return false;
  }
  for (const toml::node& item : *list) {
    const auto* text = item.as_string();
    if (text == nullptr) {
      reader.errors().Add(
          reader.At(item.source()),
          "an output variable must be a name (a string), not " + std::string(TypeName(item)));
      continue;
    }
    const std::string& variable = text->get();
    if (!IsOutputName(variable)) {
      reader.errors().Add(reader.At(item.source()),
                          "unknown output variable " + Quoted(variable) +
                              Suggestion(variable, OutputNameCandidates()));
      continue;
    }
    bool repeated = false;
    // Compares with the names accepted so far: for a list a, b, a the result is a, b and one error
    // at the third item. An unknown name never gets this far, so its repeats are reported as
    // unknown.
    for (const std::string& v : output.variables) repeated = repeated || v == variable;
    if (repeated) {
      reader.errors().Add(reader.At(item.source()),
                          "output variable " + Quoted(variable) + " is listed twice");
      continue;
    }
    output.variables.push_back(variable);
  }
  return true;
}

// Each key of each section present in `root` through its reader; an unknown
// key is reported with the nearest known one, or all of them.
void ReadSections(DescriptionReader& reader, const toml::table& root,
                  std::span<const SettingSection> sections) {
  for (const auto& [section, settings] : sections) {
    const toml::table* table = root[section].as_table();
    // An absent section is no error; its settings keep their defaults.
    if (table == nullptr) continue;
    std::vector<std::string_view> keys;
    for (const Setting& setting : settings) keys.push_back(setting.key);
    for (auto&& [key, value] : *table) {
      const std::string name = std::string(section) + "." + std::string(key.str());
      bool known = false;
      // Runs on after a match, which is harmless as long as the keys of a section are distinct; a
      // key entered twice would have its value read twice.
      for (const Setting& setting : settings) {
        if (setting.key == key.str()) {
          setting.read(value, name);
          known = true;
        }
      }
      if (!known) {
        // A section has a few keys: with no near one, all of them.
        std::string hint = Suggestion(key.str(), keys);
        if (hint.empty()) {
          // The empty hint marks the first key and picks the opening words. For "foo" in
          // [dynamic], which is near no key, the hint becomes " (one of days,
          // start_from_steady_state)".
          for (std::string_view k : keys)
            hint += (hint.empty() ? " (one of " : ", ") + std::string(k);
          hint += ")";
        }
        reader.errors().Add(
            reader.At(key.source()),
            "unknown setting " + Quoted(key.str()) + " in [" + std::string(section) + "]" + hint);
      }
    }
  }
}

}  // namespace

// Builds a table that ties each key to its field in `description_`, then lets ReadSections walk
// it. The fields already hold their defaults, so a key that is missing or refused needs no
// handling of its own; the output variables are the exception and are filled in afterwards.
void DescriptionReader::ReadSettings(const toml::table& root) {
  SolverSettings& solver = description_.solver;
  SteadyStateSettings& steady = description_.steady;
  DynamicSettings& dynamic = description_.dynamic;
  OutputSettings& output = description_.output;
  RunLimits& limits = description_.limits;
  bool have_variables = false;
  DescriptionReader& r = *this;

  // The functions in this table refer to local variables of this method, so it must not be kept
  // beyond the call. A new setting needs one row here, which also makes it known to the
  // suggestions.
  const SettingSection sections[] = {
      {"steady",
       {{"max_days", InRange(r, &steady.max_days, setting_rules::kRunLength, "d")},
        {"tolerance", InRange(r, &steady.tolerance, setting_rules::kRelativeChange, "-")}}},
      {"dynamic",
       {{"days", InRange(r, &dynamic.days, setting_rules::kRunLength, "d")},
        {"start_from_steady_state", Boolean(r, &dynamic.start_from_steady_state)}}},
      {"solver",
       {{"relative_tolerance",
         InRange(r, &solver.relative_tolerance, setting_rules::kRelativeChange, "-")},
        {"absolute_tolerance",
         InRange(r, &solver.absolute_tolerance, setting_rules::kTolerance, "-")},
        {"concentration_floor",
         InRange(r, &solver.concentration_floor, setting_rules::kTolerance, "g/m3")},
        {"concentration_floors",
         [&](const toml::node& node, const std::string& name) {
           ReadComponentFloors(r, node, name, solver);
         }},
        {"max_step", InRange(r, &solver.max_step, setting_rules::kMaxStep, "d")},
        {"linear_solver",
         [&](const toml::node& node, const std::string& name) {
           ReadLinearSolver(r, node, name, solver);
         }}}},
      {"output",
       {{"interval", InRange(r, &output.interval, setting_rules::kInterval, "d")},
        {"variables",
         [&](const toml::node& node, const std::string& name) {
           // Stays false when the key is absent or its value is not a list.
           have_variables = ReadOutputVariables(r, node, name, output);
         }}}},
      {"limits",
       {{"max_steps_per_day", InRange(r, &limits.max_steps_per_day, setting_rules::kBudget, "1/d")},
        {"max_wall_seconds", InRange(r, &limits.max_wall_seconds, setting_rules::kBudget, "s")},
        {"max_output_rows", RowCount(r, &limits.max_output_rows, setting_rules::kBudget)}}},
  };
  ReadSections(*this, root, sections);
  // Must follow ReadSections, which decides the flag. `variables = []` is a list and stays empty,
  // while `variables = "COD"` is reported and gets the default variables.
  if (!have_variables) output.variables = DefaultOutputVariables();
  // The row budget, checked once the run's length is known, points here.
  if (const toml::node* interval = root["output"]["interval"].node()) {
    output.interval_at = At(interval->source());
  } else {
    // With no interval written there is no line to point at, so the place is the file alone, with
    // line and column 0.
    output.interval_at = AtFile();
  }
}

}  // namespace nerola::host::detail

namespace nerola::host {

// Throws at once instead of collecting, as there is no list of errors here. Finiteness is tested
// first, so NaN and infinity get their own message and not one about the range. The value is
// returned so that a call can stand in an expression.
double CheckRunLength(double days, std::string_view name) {
  if (!std::isfinite(days))
    throw DescriptionError(detail::Quoted(name) + " is not a finite number");
  if (!detail::setting_rules::kRunLength.range.Contains(days)) {
    throw DescriptionError(detail::OutOfRange(name, days, detail::setting_rules::kRunLength, "d"));
  }
  return days;
}

double ParseRunLength(std::string_view text, std::string_view name) {
  // As the value of a key: what a description takes (nan, inf, 1e-200,
  // 1_000) and nothing else.
  if (text.find_first_of("\n\r#") == std::string_view::npos) {
    try {
      // The text becomes the value of a one-key document: "7.5" is parsed as `v = 7.5`.
      const toml::table parsed = toml::parse("v = " + std::string(text));
      const toml::node* value = parsed.get("v");
      if (value != nullptr && parsed.size() == 1) {
        // TOML keeps integers and floating point numbers apart, so "30" arrives here and "30.0" at
        // the next test.
        if (const auto* i = value->as_integer()) {
          return CheckRunLength(static_cast<double>(i->get()), name);
        }
        // A refusal by CheckRunLength leaves this function as it is: the handler below takes parse
        // errors alone, so "inf" is reported as not finite and not as malformed text.
        if (const auto* f = value->as_floating_point()) return CheckRunLength(f->get(), name);
      }
    } catch (const toml::parse_error&) {
    }
  }
  // Reached by text that does not parse and by values of another type: "true" parses well but is
  // neither kind of number.
  throw DescriptionError(detail::Quoted(name) + " must be a number of days, not '" +
                         detail::Echo(text) + "'");
}

}  // namespace nerola::host
