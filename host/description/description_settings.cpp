// The settings sections of a description: [steady], [dynamic], [solver] and
// [output]. Every key is optional; the defaults are those of description.h
// (and the default plant's output variables).
#include <algorithm>
#include <cmath>
#include <functional>

#include "calcvar/catalog.h"
#include "host/common/number_format.h"
#include "host/description/description_reader.h"

namespace nerola::host::detail {

namespace {

struct Setting {
  std::string_view key;
  std::function<void(const toml::node&, const std::string& name)> read;
};

const std::vector<std::string_view>& OutputNameCandidates() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const symbols::Symbol& s : symbols::All()) all.push_back(s.name);
    for (const calcvar::CatalogEntry& e : calcvar::kCatalog) all.push_back(e.variable);
    return all;
  }();
  return names;
}

bool IsOutputName(std::string_view name) {
  return symbols::Find(name) != nullptr || calcvar::IndexOfVariable(name) != calcvar::kCatalogSize;
}

constexpr std::string_view kLinearSolvers[] = {"dense", "klu"};

}  // namespace

// The valid ranges of the numeric settings, with their units.
namespace setting_rules {
using namespace layout::range;
// Shorter than a tenth of a second, a run ends within the time the
// integrator can tell from its start.
constexpr double kShortestRunDays = 1e-6;
constexpr layout::Rule kRunLength = {AtLeast(kShortestRunDays), "the length of a run"};
constexpr layout::Rule kRelativeChange = {
    Open(0, 1), "a relative change: at 1 or more every run would pass at once"};
constexpr layout::Rule kTolerance = {Above(0), "the integrator's error test divides by it"};
constexpr layout::Rule kMaxStep = {AtLeast(0), "the longest step; 0 sets no limit"};
constexpr layout::Rule kInterval = {Above(0), "the time between two output rows"};
constexpr layout::Rule kBudget = {Above(0), "a budget of a run; at it the run stops"};
}  // namespace setting_rules

void DescriptionReader::ReadSettings(const toml::table& root) {
  auto in_range = [this](double* target, const layout::Rule& rule, std::string_view unit) {
    return [this, target, &rule, unit](const toml::node& node, const std::string& name) {
      if (const auto value = Number(node, name)) {
        if (rule.range.Contains(*value)) {
          *target = *value;
        } else {
          errors_.Add(At(node.source()), OutOfRange(name, *value, rule, unit));
        }
      }
    };
  };
  auto boolean = [this](bool* target) {
    return [this, target](const toml::node& node, const std::string& name) {
      if (const auto* b = node.as_boolean()) {
        *target = b->get();
      } else {
        errors_.Add(At(node.source()),
                    Quoted(name) + " must be true or false, not " + std::string(TypeName(node)));
      }
    };
  };

  // A count of rows is whole.
  auto row_count = [this](double* target, const layout::Rule& rule) {
    return [this, target, &rule](const toml::node& node, const std::string& name) {
      if (const auto value = Number(node, name)) {
        if (!rule.range.Contains(*value)) {
          errors_.Add(At(node.source()), OutOfRange(name, *value, rule, "-"));
        } else if (*value != std::floor(*value)) {
          errors_.Add(At(node.source()), Quoted(name) + " = " + FormatSignificant(*value, 6) +
                                             ": must be a whole number of rows");
        } else {
          *target = *value;
        }
      }
    };
  };

  SolverSettings& solver = description_.solver;
  SteadyStateSettings& steady = description_.steady;
  DynamicSettings& dynamic = description_.dynamic;
  OutputSettings& output = description_.output;
  RunLimits& limits = description_.limits;
  bool have_variables = false;

  auto linear_solver = [this, &solver](const toml::node& node, const std::string& name) {
    const auto* text = node.as_string();
    if (text == nullptr) {
      errors_.Add(At(node.source()), Quoted(name) + " must be \"dense\" or \"klu\", not " +
                                         std::string(TypeName(node)));
      return;
    }
    for (std::string_view choice : kLinearSolvers) {
      if (text->get() == choice) {
        solver.linear_solver = text->get();
        return;
      }
    }
    errors_.Add(At(node.source()),
                Quoted(name) + " must be \"dense\" or \"klu\", not \"" + Echo(text->get()) + "\"");
  };
  // [solver.concentration_floors]: a floor per component, by name.
  auto component_floors = [this, &solver](const toml::node& node, const std::string& name) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      errors_.Add(At(node.source()), Quoted(name) + " must be a table of component floors, not " +
                                         std::string(TypeName(node)));
      return;
    }
    std::vector<std::string_view> components(kComponentNames.begin() + comp::S_I,
                                             kComponentNames.end());
    for (auto&& [key, value] : *table) {
      const std::string entry = name + "." + std::string(key.str());
      const auto at = std::find(components.begin(), components.end(), key.str());
      if (at == components.end()) {
        errors_.Add(At(key.source()), "unknown component " + Quoted(key.str()) + " in " +
                                          Quoted(name) + Suggestion(key.str(), components));
        continue;
      }
      const int component = comp::S_I + static_cast<int>(at - components.begin());
      if (const auto floor = Number(value, entry)) {
        if (setting_rules::kTolerance.range.Contains(*floor)) {
          solver.component_floors[component] = *floor;
        } else {
          errors_.Add(At(value.source()), OutOfRange(entry, *floor, setting_rules::kTolerance,
                                                     ConcentrationUnit(component)));
        }
      }
    }
  };
  auto variables = [this, &output, &have_variables](const toml::node& node,
                                                    const std::string& name) {
    const toml::array* list = node.as_array();
    if (list == nullptr) {
      errors_.Add(At(node.source()), Quoted(name) + " must be a list of variable names, not " +
                                         std::string(TypeName(node)));
      return;
    }
    have_variables = true;
    for (const toml::node& item : *list) {
      const auto* text = item.as_string();
      if (text == nullptr) {
        errors_.Add(At(item.source()), "an output variable must be a name (a string), not " +
                                           std::string(TypeName(item)));
        continue;
      }
      const std::string& variable = text->get();
      if (!IsOutputName(variable)) {
        errors_.Add(At(item.source()), "unknown output variable " + Quoted(variable) +
                                           Suggestion(variable, OutputNameCandidates()));
        continue;
      }
      bool repeated = false;
      for (const std::string& v : output.variables) repeated = repeated || v == variable;
      if (repeated) {
        errors_.Add(At(item.source()), "output variable " + Quoted(variable) + " is listed twice");
        continue;
      }
      output.variables.push_back(variable);
    }
  };

  const std::pair<std::string_view, std::vector<Setting>> sections[] = {
      {"steady",
       {{"max_days", in_range(&steady.max_days, setting_rules::kRunLength, "d")},
        {"tolerance", in_range(&steady.tolerance, setting_rules::kRelativeChange, "-")}}},
      {"dynamic",
       {{"days", in_range(&dynamic.days, setting_rules::kRunLength, "d")},
        {"start_from_steady_state", boolean(&dynamic.start_from_steady_state)}}},
      {"solver",
       {{"relative_tolerance",
         in_range(&solver.relative_tolerance, setting_rules::kRelativeChange, "-")},
        {"absolute_tolerance",
         in_range(&solver.absolute_tolerance, setting_rules::kTolerance, "-")},
        {"concentration_floor",
         in_range(&solver.concentration_floor, setting_rules::kTolerance, "g/m3")},
        {"concentration_floors", component_floors},
        {"max_step", in_range(&solver.max_step, setting_rules::kMaxStep, "d")},
        {"linear_solver", linear_solver}}},
      {"output",
       {{"interval", in_range(&output.interval, setting_rules::kInterval, "d")},
        {"variables", variables}}},
      {"limits",
       {{"max_steps_per_day", in_range(&limits.max_steps_per_day, setting_rules::kBudget, "1/d")},
        {"max_wall_seconds", in_range(&limits.max_wall_seconds, setting_rules::kBudget, "s")},
        {"max_output_rows", row_count(&limits.max_output_rows, setting_rules::kBudget)}}},
  };
  for (const auto& [section, settings] : sections) {
    const toml::table* table = root[section].as_table();
    if (table == nullptr) continue;
    std::vector<std::string_view> keys;
    for (const Setting& setting : settings) keys.push_back(setting.key);
    for (auto&& [key, value] : *table) {
      const std::string name = std::string(section) + "." + std::string(key.str());
      bool known = false;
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
          for (std::string_view k : keys)
            hint += (hint.empty() ? " (one of " : ", ") + std::string(k);
          hint += ")";
        }
        errors_.Add(At(key.source()), "unknown setting " + Quoted(key.str()) + " in [" +
                                          std::string(section) + "]" + hint);
      }
    }
  }
  if (!have_variables) output.variables = DefaultOutputVariables();
  // The row budget, checked once the run's length is known, points here.
  if (const toml::node* interval = root["output"]["interval"].node()) {
    output.interval_at = At(interval->source());
  } else {
    output.interval_at = AtFile();
  }
}

}  // namespace nerola::host::detail

namespace nerola::host {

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
      const toml::table parsed = toml::parse("v = " + std::string(text));
      const toml::node* value = parsed.get("v");
      if (value != nullptr && parsed.size() == 1) {
        if (const auto* i = value->as_integer()) {
          return CheckRunLength(static_cast<double>(i->get()), name);
        }
        if (const auto* f = value->as_floating_point()) return CheckRunLength(f->get(), name);
      }
    } catch (const toml::parse_error&) {
    }
  }
  throw DescriptionError(detail::Quoted(name) + " must be a number of days, not '" +
                         detail::Echo(text) + "'");
}

}  // namespace nerola::host
