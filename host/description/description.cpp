// Reads a plant description (TOML) into slot values and settings, and checks
// everything before anything runs. Sections:
//   [parameters]      Params by symbol name ("mu_H", "AnaerobicTank.Vol")
//   [initial.<unit>]  tank contents (V, concentrations) and lag contents (Q, ...)
//   [inputs]          kernel-filled AlgVars by symbol name; [inputs.series] file
//   [steady] [dynamic] [solver] [output]  experiment, solver and output settings
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/common/number_format.h"
#include "host/description/description_reader.h"

namespace nerola::host {

namespace detail {

namespace {

constexpr std::string_view kSections[] = {"parameters", "initial", "inputs", "steady",
                                          "dynamic",    "solver",  "output", "limits"};
constexpr std::string_view kSeriesKey = "series";
constexpr std::string_view kSeriesFileKey = "file";

std::vector<std::string_view> Names(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

const layout::Range& RangeOf(const symbols::Symbol& s) {
  for (const layout::Range& r : layout::kRanges) {
    if (r.array == s.array && s.index >= r.first && s.index < r.first + r.count) return r;
  }
  return layout::kRanges[0];  // unreachable: the ranges tile every array
}

// Why a parameter that the plant computes when the run starts cannot be set,
// and what to set instead.
std::string DerivedParameterMessage(const symbols::Symbol& s) {
  const layout::Range& r = RangeOf(s);
  const std::string name = Quoted(s.name);
  if (r.shape == layout::Shape::KineticBlock) {
    for (const layout::PlantParameter& p : layout::kPlantParameters) {
      if (p.kinetic_field == s.index - r.first) {
        return name + " is copied from the plant-level parameter '" + p.name +
               "' when the run starts; set '" + p.name + "' instead (it applies to all tanks)";
      }
    }
  }
  if (r.shape == layout::Shape::Matrix) {
    return name +
           " is computed when the run starts from the plant-level yields, fractions and "
           "composition parameters (Y_H, f_S_I, i_N_BM, ...); set those instead";
  }
  if (s.index == layout::params::AeratedTank_V_Min ||
      s.index == layout::params::AeratedTank_V_MinOverflow) {
    return name + " is copied from the plant-level parameter 'V_Min_Aerated' when the run " +
           "starts; set 'V_Min_Aerated' instead";
  }
  return name + " is fixed by the plant when the run starts (the specific volume of water, " +
         FormatRoundTrip(kWaterSpecificVolume) + " m3/g); it cannot be set";
}

// Why a known name does not belong where it was written.
std::string MisplacedMessage(const symbols::Symbol& s, std::string_view section) {
  const std::string name = Quoted(s.name);
  if (s.array == layout::Array::Params) {
    return name + " is a parameter; set it under [parameters], not [" + std::string(section) + "]";
  }
  if (symbols::IsKernelInput(s.array, s.filler)) {
    return name + " is a kernel input; set it under [inputs], not [" + std::string(section) + "]";
  }
  if (s.array == layout::Array::States) {
    return name + " is a state; give initial contents under [initial.<unit>]";
  }
  return name + " is computed by the plant; it cannot be set";
}

}  // namespace

std::string_view TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "a list";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

std::vector<FlatEntry> Flatten(const DescriptionReader& reader, const toml::table& table,
                               std::string_view skip_top_level_key) {
  std::vector<FlatEntry> entries;
  auto walk = [&](auto&& self, const toml::table& t, const std::string& prefix) -> void {
    for (auto&& [key, value] : t) {
      if (prefix.empty() && !skip_top_level_key.empty() && key.str() == skip_top_level_key) {
        continue;
      }
      const std::string name =
          prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
      if (const toml::table* sub = value.as_table()) {
        self(self, *sub, name);
      } else {
        entries.push_back(FlatEntry{name, &value, reader.At(key.source())});
      }
    }
  };
  walk(walk, table, "");
  return entries;
}

std::optional<double> DescriptionReader::Number(const toml::node& node, std::string_view name) {
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  if (const auto* f = node.as_floating_point()) {
    if (!std::isfinite(f->get())) {
      errors_.Add(At(node.source()), Quoted(name) + " is not a finite number");
      return std::nullopt;
    }
    return f->get();
  }
  errors_.Add(At(node.source()),
              Quoted(name) + " must be a number, not " + std::string(TypeName(node)));
  return std::nullopt;
}

void DescriptionReader::Store(SlotMap& map, const symbols::Symbol& symbol, double value,
                              const SourcePosition& where) {
  const auto [it, inserted] = map.emplace(symbol.index, SlotValue{&symbol, value, where});
  if (!inserted) {
    errors_.Add(where, Quoted(symbol.name) + " is set twice (first at " +
                           it->second.where.ToString() + ")");
  }
}

std::optional<double> DescriptionReader::ValueOf(const SlotMap& map, int index) {
  const auto it = map.find(index);
  if (it == map.end()) return std::nullopt;
  return it->second.value;
}

void DescriptionReader::ReadParameters(const toml::table* table, const SourcePosition& section) {
  if (table == nullptr) {
    errors_.Add(section, "missing section [parameters]");
    return;
  }
  for (const FlatEntry& e : Flatten(*this, *table)) {
    const symbols::Symbol* s = symbols::Find(e.name);
    if (s == nullptr) {
      errors_.Add(e.key_at,
                  "unknown parameter " + Quoted(e.name) + Suggestion(e.name, SettableNames()));
      continue;
    }
    if (s->array != layout::Array::Params) {
      errors_.Add(e.key_at, MisplacedMessage(*s, "parameters"));
      continue;
    }
    if (s->filler == layout::Filler::Derived) {
      errors_.Add(e.key_at, DerivedParameterMessage(*s));
      continue;
    }
    if (s->filler == layout::Filler::Unread) {
      errors_.Add(e.key_at, Quoted(s->name) + " is read by nothing in the plant; remove it");
      continue;
    }
    const std::optional<double> value = Number(*e.value, e.name);
    const std::optional<std::string> problem =
        value ? CheckParameterValue(*s, *value) : std::nullopt;
    if (problem) errors_.Add(At(e.value->source()), *problem);
    if (!value || problem) {
      rejected_.insert(s);
      continue;
    }
    Store(params_, *s, *value, At(e.value->source()));
  }
}

void DescriptionReader::ReadInputs(const toml::table* table, const SourcePosition& section) {
  if (table == nullptr) {
    errors_.Add(section, "missing section [inputs]");
    return;
  }
  for (const FlatEntry& e : Flatten(*this, *table, kSeriesKey)) {
    const symbols::Symbol* s = symbols::Find(e.name);
    if (s == nullptr) {
      errors_.Add(e.key_at,
                  "unknown kernel input " + Quoted(e.name) + Suggestion(e.name, SettableNames()));
      continue;
    }
    if (!symbols::IsKernelInput(s->array, s->filler)) {
      errors_.Add(e.key_at, MisplacedMessage(*s, "inputs"));
      continue;
    }
    const std::optional<double> value = Number(*e.value, e.name);
    const std::optional<std::string> problem = value ? CheckKernelValue(*s, *value) : std::nullopt;
    if (problem) errors_.Add(At(e.value->source()), *problem);
    if (!value || problem) {
      rejected_.insert(s);
      continue;
    }
    Store(inputs_, *s, *value, At(e.value->source()));
  }
  if (const toml::node* series = table->get(kSeriesKey)) ReadSeries(*series);
}

void DescriptionReader::ReadSeries(const toml::node& node) {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    errors_.Add(At(node.source()), "[inputs.series] must be a table with a 'file' key, not " +
                                       std::string(TypeName(node)));
    return;
  }
  const toml::node* file = nullptr;
  for (auto&& [key, value] : *table) {
    if (key.str() == kSeriesFileKey) {
      file = &value;
    } else {
      errors_.Add(At(key.source()), "unknown key " + Quoted(key.str()) + " in [inputs.series]" +
                                        Suggestion(key.str(), {kSeriesFileKey}));
    }
  }
  if (file == nullptr) {
    errors_.Add(At(node.source()), "[inputs.series] needs a 'file' (a CSV file of inputs)");
    return;
  }
  const auto* name = file->as_string();
  if (name == nullptr) {
    errors_.Add(At(file->source()),
                "the series 'file' must be a string, not " + std::string(TypeName(*file)));
    return;
  }
  const std::filesystem::path path = base_dir_ / name->get();
  std::string text;
  try {
    text = read_file_(path);
  } catch (const DescriptionError& e) {
    errors_.Add(At(file->source()), e.what());
    return;
  }
  try {
    description_.series = ParseSeries(text, path.lexically_normal().string());
  } catch (const DescriptionError& e) {
    errors_.AddLines(e.what());
  }
}

namespace {

// Slots with a value when the description gives none: the volumes of the
// components other than water (dissolved and suspended matter take no room
// in the balances), the waste timer's first cycle start, and the membrane's
// third and fourth flux terms (unused unless given, weight 0).
std::optional<double> DefaultValue(const symbols::Symbol& s) {
  constexpr double kUnusedDefault = 0.0;
  auto in = [&](int first, int count) { return s.index >= first && s.index < first + count; };
  if (s.array == layout::Array::Params) {
    constexpr int kSoluteVolumes = kComponentCount - 1;
    if (in(layout::params::AnaerobicTank_SpecificVolume, kSoluteVolumes) ||
        in(layout::params::AnoxicTank_SpecificVolume, kSoluteVolumes) ||
        in(layout::params::AeratedTank_SpecificVolume, kSoluteVolumes)) {
      return kUnusedDefault;
    }
    return std::nullopt;
  }
  if (s.array == layout::Array::AlgVars) {
    switch (s.index) {
      case layout::alg::WasteTimer_CycleStart:
      case layout::alg::AeratedTank_J3:
      case layout::alg::AeratedTank_w3:
      case layout::alg::AeratedTank_J4:
      case layout::alg::AeratedTank_J4_Subtracted:
      case layout::alg::AeratedTank_w4:
        return kUnusedDefault;
      default:
        break;
    }
  }
  return std::nullopt;
}

bool IsKernelInput(const symbols::Symbol& s) { return symbols::IsKernelInput(s.array, s.filler); }

std::string WithUnit(const symbols::Symbol& s) {
  std::string text = Quoted(s.name);
  if (!s.unit_of_measure.empty()) text += " [" + std::string(s.unit_of_measure) + "]";
  return text;
}

std::vector<SlotValue> InOrder(const SlotMap& map) {
  std::vector<SlotValue> values;
  values.reserve(map.size());
  for (const auto& [index, value] : map) values.push_back(value);
  return values;
}

}  // namespace

void DescriptionReader::FillDefaultsAndReportMissing(const SourcePosition& parameters,
                                                     const SourcePosition& inputs) {
  const SourcePosition by_default{file_, 0, 0};
  for (const symbols::Symbol& s : symbols::All()) {
    const bool is_parameter =
        s.array == layout::Array::Params && s.filler == layout::Filler::Loaded;
    if (!is_parameter && !IsKernelInput(s)) continue;
    SlotMap& map = is_parameter ? params_ : inputs_;
    if (map.count(s.index) > 0 || rejected_.count(&s) > 0) continue;
    if (const std::optional<double> value = DefaultValue(s)) {
      map.emplace(s.index, SlotValue{&s, *value, by_default});
    } else if (is_parameter) {
      errors_.Add(parameters, "missing parameter " + WithUnit(s));
    } else {
      errors_.Add(inputs, "missing kernel input " + WithUnit(s));
    }
  }
}

// The mean flux divides by w1 + w2 + w3 + w4: checked for the constants and
// for every row of the series (a weight the series leaves out keeps its
// constant value).
void DescriptionReader::CheckFluxWeights() {
  double sum = 0;
  SourcePosition where = AtFile();
  for (int slot : kFluxWeightSlots) {
    const auto it = inputs_.find(slot);
    if (it == inputs_.end()) return;  // reported as missing
    sum += it->second.value;
    if (where.line == 0) where = it->second.where;
  }
  if (sum == 0) {
    errors_.Add(where,
                "the membrane flux weights 'AeratedTank.w1' + 'AeratedTank.w2' + "
                "'AeratedTank.w3' + 'AeratedTank.w4' sum to 0 (the mean flux divides by it)");
  }
  if (!description_.series) return;
  const TimeSeries& series = *description_.series;
  for (size_t row = 0; row < series.times.size(); ++row) {
    double row_sum = 0;
    for (int slot : kFluxWeightSlots) {
      double value = inputs_.at(slot).value;
      for (size_t c = 0; c < series.columns.size(); ++c) {
        if (series.columns[c]->index == slot) value = series.values[c][row];
      }
      row_sum += value;
    }
    if (row_sum == 0) {
      errors_.Add({series.file, series.row_lines[row], 0},
                  "bad row: the membrane flux weights w1 + w2 + w3 + w4 sum to 0 at time " +
                      FormatRoundTrip(series.times[row]));
      return;
    }
  }
}

Description DescriptionReader::Read(const std::string& text) {
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), std::string_view(file_));
  } catch (const toml::parse_error& e) {
    throw DescriptionError(At(e.source()).ToString() + ": " + std::string(e.description()));
  }
  const std::vector<std::string_view> sections = Names(kSections);
  for (auto&& [key, value] : root) {
    bool known = false;
    for (std::string_view section : kSections) known = known || key.str() == section;
    if (!known) {
      errors_.Add(At(key.source()), "unknown section [" + std::string(key.str()) + "]" +
                                        Suggestion(key.str(), sections));
    } else if (!value.is_table()) {
      const std::string name(key.str());
      errors_.Add(At(key.source()), Quoted(name) + " must be a section [" + name + "], not " +
                                        std::string(TypeName(value)));
    }
  }
  auto section_at = [&](std::string_view name) {
    const toml::node* node = root.get(name);
    return node != nullptr ? At(node->source()) : AtFile();
  };
  const SourcePosition parameters_at = section_at("parameters");
  const SourcePosition inputs_at = section_at("inputs");

  ReadParameters(root["parameters"].as_table(), parameters_at);
  ReadInputs(root["inputs"].as_table(), inputs_at);
  // After the parameters: the contents read the tank volumes, V_Min_Aerated
  // and the membrane's pass fraction.
  ReadInitialContents(*this, root["initial"].as_table(), section_at("initial"));
  ReadSettings(root);
  FillDefaultsAndReportMissing(parameters_at, inputs_at);
  CheckFluxWeights();
  errors_.ThrowIfAny();

  description_.file = file_;
  description_.params = InOrder(params_);
  description_.states = InOrder(states_);
  description_.kernel_inputs = InOrder(inputs_);
  return std::move(description_);
}

}  // namespace detail

namespace {

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError("cannot open '" + path.string() + "'");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Description ParseDescription(const std::string& text, const std::string& name,
                             const std::filesystem::path& base_dir, const FileReader& read_file) {
  return detail::DescriptionReader(name, base_dir, read_file).Read(text);
}

Description ParseDescription(const std::string& text, const std::string& name,
                             const std::filesystem::path& base_dir) {
  return ParseDescription(text, name, base_dir, ReadFileText);
}

Description ReadDescription(const std::filesystem::path& file) {
  std::string text;
  try {
    text = ReadFileText(file);
  } catch (const DescriptionError& e) {
    throw DescriptionError(file.string() + ": " + e.what());
  }
  return ParseDescription(text, file.string(), file.parent_path());
}

}  // namespace nerola::host
