// The settings sections of a description: [steady], [dynamic], [solver] and
// [output]. Every key is optional; the defaults are those of description.h
// (and the default plant's output variables).
#include <algorithm>
#include <functional>

#include "calcvar/catalog.h"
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

void DescriptionReader::ReadSettings(const toml::table& root) {
  auto positive = [this](double* target) {
    return [this, target](const toml::node& node, const std::string& name) {
      if (const auto value = Number(node, name)) {
        if (*value > 0) {
          *target = *value;
        } else {
          errors_.Add(At(node.source()), Quoted(name) + " must be > 0");
        }
      }
    };
  };
  auto non_negative = [this](double* target) {
    return [this, target](const toml::node& node, const std::string& name) {
      if (const auto value = Number(node, name)) {
        if (*value >= 0) {
          *target = *value;
        } else {
          errors_.Add(At(node.source()), Quoted(name) + " must be >= 0");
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
                Quoted(name) + " must be \"dense\" or \"klu\", not \"" + text->get() + "\"");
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
      if (const auto floor = Number(value, entry)) {
        if (*floor > 0) {
          solver.component_floors[comp::S_I + (at - components.begin())] = *floor;
        } else {
          errors_.Add(At(value.source()), Quoted(entry) + " must be > 0");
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
       {{"max_days", positive(&steady.max_days)}, {"tolerance", positive(&steady.tolerance)}}},
      {"dynamic",
       {{"days", positive(&dynamic.days)},
        {"start_from_steady_state", boolean(&dynamic.start_from_steady_state)}}},
      {"solver",
       {{"relative_tolerance", positive(&solver.relative_tolerance)},
        {"absolute_tolerance", positive(&solver.absolute_tolerance)},
        {"concentration_floor", positive(&solver.concentration_floor)},
        {"concentration_floors", component_floors},
        {"max_step", non_negative(&solver.max_step)},
        {"linear_solver", linear_solver}}},
      {"output", {{"interval", positive(&output.interval)}, {"variables", variables}}},
      {"limits",
       {{"max_steps_per_day", positive(&limits.max_steps_per_day)},
        {"max_wall_seconds", positive(&limits.max_wall_seconds)},
        {"max_output_rows", positive(&limits.max_output_rows)}}},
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
        errors_.Add(At(key.source()), "unknown setting " + Quoted(key.str()) + " in [" +
                                          std::string(section) + "]" + Suggestion(key.str(), keys));
      }
    }
  }
  if (!have_variables) output.variables = DefaultOutputVariables();
}

}  // namespace nerola::host::detail
