// Reads a plant description (TOML) into slot values and settings, and checks
// everything before anything runs. Sections:
//   [parameters]      Params by symbol name ("mu_H", "AnaerobicTank.Vol")
//   [initial.<unit>]  tank contents (V, concentrations) and lag contents (Q, ...)
//   [inputs]          kernel-filled AlgVars by symbol name; [inputs.series] file
//   [steady] [dynamic] [solver] [output]  experiment, solver and output settings
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "host/common/number_format.h"
#include "host/description/default_plant_data.h"
#include "host/description/description_reader.h"
#include "plant/design_names.h"

namespace nerola::host {

namespace detail {

namespace {

constexpr std::string_view kSections[] = {"parameters", "initial", "inputs", "steady",
                                          "dynamic",    "solver",  "output", "limits"};
constexpr std::string_view kSeriesKey = "series";
constexpr std::string_view kSeriesFileKey = "file";

// The series of a description on the default plant that keeps its series.
std::string EmbeddedSeries(const std::filesystem::path& path) {
  if (path.filename() == embedded::kSeriesFileName) return DefaultSeriesText();
  throw DescriptionError("the default plant has no file '" + path.string() + "' embedded");
}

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

void DescriptionReader::StoreChecked(SlotMap& map, const symbols::Symbol& symbol,
                                     const toml::node& node, const std::string& name) {
  const std::optional<double> value = Number(node, name);
  const std::optional<std::string> problem = value ? CheckValue(symbol, *value) : std::nullopt;
  if (problem) errors_.Add(At(node.source()), *problem);
  if (!value || problem) {
    rejected_.insert(&symbol);
    return;
  }
  Store(map, symbol, *value, At(node.source()));
}

std::optional<double> DescriptionReader::ValueOf(const SlotMap& map, int index) {
  const auto it = map.find(index);
  if (it == map.end()) return std::nullopt;
  return it->second.value;
}

std::vector<const symbols::Symbol*> DescriptionReader::Targets(const FlatEntry& e,
                                                               std::string_view section) {
  const bool parameters = section == "parameters";
  std::vector<const symbols::Symbol*> targets;
  if (const symbols::Symbol* s = symbols::Find(e.name)) {
    targets.push_back(s);
  } else if (const symbols::DesignName* d = symbols::FindDesignName(e.name)) {
    for (std::string_view member : d->members) {
      if (const symbols::Symbol* m = symbols::Find(member)) targets.push_back(m);
    }
  } else {
    errors_.Add(e.key_at, (parameters ? "unknown parameter " : "unknown kernel input ") +
                              Quoted(e.name) + Suggestion(e.name, SettableNames()));
    return {};
  }
  for (const symbols::Symbol* s : targets) {
    const bool fits = parameters ? s->array == layout::Array::Params
                                 : symbols::IsKernelInput(s->array, s->filler);
    if (!fits) {
      errors_.Add(e.key_at, MisplacedMessage(*s, section));
      return {};
    }
    if (!parameters) continue;
    if (s->filler == layout::Filler::Derived) {
      errors_.Add(e.key_at, DerivedParameterMessage(*s));
      return {};
    }
    if (s->filler == layout::Filler::Unread) {
      errors_.Add(e.key_at, Quoted(s->name) + " is read by nothing in the plant; remove it");
      return {};
    }
  }
  return targets;
}

void DescriptionReader::StoreInLayer(SlotMap& map,
                                     const std::vector<const symbols::Symbol*>& targets,
                                     const toml::node& node, const std::string& name,
                                     size_t layer) {
  // A design name's value is checked once, under its own name: its members
  // share one valid range.
  if (targets.size() > 1 || (targets.size() == 1 && targets[0]->name != name)) {
    const std::optional<double> value = Number(node, name);
    std::optional<std::string> problem;
    if (value && !std::isfinite(*value)) problem = Quoted(name) + " is not a finite number";
    const layout::Rule* rule = targets.empty() ? nullptr : targets[0]->rule;
    if (value && !problem && rule != nullptr && !rule->range.Contains(*value)) {
      problem = OutOfRange(name, *value, *rule, targets[0]->unit_of_measure);
    }
    if (problem) errors_.Add(At(node.source()), *problem);
    for (const symbols::Symbol* s : targets) {
      const auto [it, fresh] = given_in_.emplace(s, layer);
      if (!fresh && it->second < layer) continue;  // a nearer layer gives it
      if (!value || problem) {
        rejected_.insert(s);
      } else {
        Store(map, *s, *value, At(node.source()));
      }
    }
    return;
  }
  for (const symbols::Symbol* s : targets) {
    const auto [it, fresh] = given_in_.emplace(s, layer);
    if (!fresh && it->second < layer) continue;  // a nearer layer gives it
    StoreChecked(map, *s, node, name);
  }
}

void DescriptionReader::ReadParameters(const SourcePosition& section) {
  bool any = false;
  for (size_t l = 0; l < layered_.layers.size(); ++l) {
    const toml::table* table = layered_.layers[l].root["parameters"].as_table();
    if (table == nullptr) continue;
    any = true;
    for (const FlatEntry& e : Flatten(*this, *table)) {
      StoreInLayer(params_, Targets(e, "parameters"), *e.value, e.name, l);
    }
  }
  if (!any) errors_.Add(section, "missing section [parameters]");
}

void DescriptionReader::ReadInputs(const SourcePosition& section) {
  bool any = false;
  for (size_t l = 0; l < layered_.layers.size(); ++l) {
    const toml::table* table = layered_.layers[l].root["inputs"].as_table();
    if (table == nullptr) continue;
    any = true;
    for (const FlatEntry& e : Flatten(*this, *table, kSeriesKey)) {
      StoreInLayer(inputs_, Targets(e, "inputs"), *e.value, e.name, l);
    }
  }
  if (!any) errors_.Add(section, "missing section [inputs]");
  if (const toml::node* series = layered_.merged.at_path("inputs.series").node()) {
    ReadSeries(*series);
  }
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
  // Relative to the file that names it; the default plant's is embedded.
  const DescriptionLayer& layer = layered_.LayerOf(*file);
  const std::filesystem::path path =
      (&layer == &layered_.layers.front() ? base_dir_ : layer.folder) / name->get();
  std::string text;
  try {
    text = layer.embedded && &layer != &layered_.layers.front() ? EmbeddedSeries(path)
                                                                : read_file_(path);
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
    const bool is_parameter = symbols::IsGivenParameter(s.array, s.filler);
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

namespace {

// The kernel inputs as one run sees them at one time: the constants, or a
// row of the series with the constants for the inputs it does not hold.
class InputRow {
 public:
  InputRow(const SlotMap& constants, const TimeSeries* series, size_t row)
      : constants_(constants), series_(series), row_(row) {}

  double operator()(int slot) const {
    if (series_ != nullptr) {
      for (size_t c = 0; c < series_->columns.size(); ++c) {
        if (series_->columns[c]->index == slot) return series_->values[c][row_];
      }
    }
    return constants_.at(slot).value;
  }

 private:
  const SlotMap& constants_;
  const TimeSeries* series_;
  size_t row_;
};

namespace alg = layout::alg;

std::string NameOf(int slot) { return Quoted(symbols::At(layout::Array::AlgVars, slot)->name); }

std::string Unit(int slot) {
  return std::string(symbols::At(layout::Array::AlgVars, slot)->unit_of_measure);
}

// A relation between kernel inputs that no single range can state: the
// slots it reads and the problem at one row of values, if any.
struct Relation {
  std::vector<int> slots;
  std::function<std::optional<std::string>(const InputRow&)> problem;
};

constexpr int kFluxSlots[] = {alg::AeratedTank_J1, alg::AeratedTank_J2, alg::AeratedTank_J3,
                              alg::AeratedTank_J4, alg::AeratedTank_J4_Subtracted};

const std::vector<Relation>& Relations() {
  static const std::vector<Relation> relations = [] {
    std::vector<Relation> all;
    for (const layout::OrderedInputs& o : layout::kOrderedInputs) {
      all.push_back({{o.lower, o.upper}, [o](const InputRow& v) -> std::optional<std::string> {
                       if (v(o.lower) <= v(o.upper)) return std::nullopt;
                       return NameOf(o.lower) + " = " + FormatRoundTrip(v(o.lower)) + " is above " +
                              NameOf(o.upper) + " = " + FormatRoundTrip(v(o.upper)) + " " +
                              Unit(o.lower) + ": " + o.why;
                     }});
    }
    std::vector<int> weights(std::begin(kFluxWeightSlots), std::end(kFluxWeightSlots));
    all.push_back({weights, [](const InputRow& v) -> std::optional<std::string> {
                     double sum = 0;
                     for (int slot : kFluxWeightSlots) sum += v(slot);
                     if (sum > 0) return std::nullopt;
                     return std::string(
                         "the membrane flux weights 'AeratedTank.w1' + 'AeratedTank.w2' + "
                         "'AeratedTank.w3' + 'AeratedTank.w4' sum to 0 (the mean flux divides "
                         "by it)");
                   }});
    // Placed at the first flux term: the weights have their own relation.
    std::vector<int> flux(std::begin(kFluxSlots), std::end(kFluxSlots));
    flux.insert(flux.end(), weights.begin(), weights.end());
    all.push_back({flux, [](const InputRow& v) -> std::optional<std::string> {
                     double sum = 0;
                     for (int slot : kFluxWeightSlots) sum += v(slot);
                     if (!(sum > 0)) return std::nullopt;  // reported above
                     const double mean =
                         (v(alg::AeratedTank_J1) * v(alg::AeratedTank_w1) +
                          v(alg::AeratedTank_J2) * v(alg::AeratedTank_w2) +
                          v(alg::AeratedTank_J3) * v(alg::AeratedTank_w3) +
                          (v(alg::AeratedTank_J4) - v(alg::AeratedTank_J4_Subtracted)) *
                              v(alg::AeratedTank_w4)) /
                         sum;
                     if (mean >= 0) return std::nullopt;
                     return "the membrane's mean flux (w1 J1 + w2 J2 + w3 J3 + w4 (J4 - J4')) / "
                            "(w1 + w2 + w3 + w4) is " +
                            FormatRoundTrip(mean) + " " + Unit(alg::AeratedTank_J1) +
                            ": the permeate cannot flow back into the tank";
                   }});
    return all;
  }();
  return relations;
}

}  // namespace

// Each relation holds at the constants (the Steady State's inputs) and at
// every row of the series that holds one of its inputs. A relation the
// constants break is reported once, at the first of its inputs in the file:
// a row that does not hold those inputs is not blamed for them.
void DescriptionReader::CheckRelations() {
  for (const Relation& relation : Relations()) {
    SourcePosition where;
    bool complete = true;
    for (int slot : relation.slots) {
      const auto it = inputs_.find(slot);
      if (it == inputs_.end()) {
        complete = false;  // missing or rejected: reported already
        break;
      }
      if (where.line == 0) where = it->second.where;
    }
    if (!complete) continue;
    if (where.line == 0) where = AtFile();
    if (const auto problem = relation.problem(InputRow(inputs_, nullptr, 0))) {
      errors_.Add(where, *problem);
      continue;
    }
    if (!description_.series) continue;
    const TimeSeries& series = *description_.series;
    bool in_series = false;
    for (const symbols::Symbol* column : series.columns) {
      for (int slot : relation.slots) in_series = in_series || column->index == slot;
    }
    if (!in_series) continue;
    for (size_t row = 0; row < series.times.size(); ++row) {
      if (const auto problem = relation.problem(InputRow(inputs_, &series, row))) {
        errors_.Add({series.file, series.row_lines[row], 0},
                    "bad row: at time " + FormatRoundTrip(series.times[row]) + ", " + *problem);
        break;
      }
    }
  }
}

// The waste timer's first cycle start is honoured as given. The timer moves
// its remembered start on by at most one cycle per evaluation, so a start a
// whole cycle or more before the run's start would leave it behind the
// schedule the run follows; without a cycle (both durations 0) its output
// would switch once, at the start, where the run does not stop.
void DescriptionReader::CheckWasteTimerStart() {
  const auto start = inputs_.find(alg::WasteTimer_CycleStart);
  const auto d1 = inputs_.find(alg::WasteTimer_Duration1);
  const auto d2 = inputs_.find(alg::WasteTimer_Duration2);
  if (start == inputs_.end() || d1 == inputs_.end() || d2 == inputs_.end()) return;
  const double s = start->second.value;
  const SourcePosition& where = start->second.where.line > 0 ? start->second.where : AtFile();
  const std::string name = NameOf(alg::WasteTimer_CycleStart);
  // The Dynamic run starts with the series' values of the durations.
  std::vector<double> cycles{d1->second.value + d2->second.value};
  if (description_.series) {
    const TimeSeries& series = *description_.series;
    const TimeSeries::Position at = series.Locate(kRunStartDay);
    double l = 0;
    bool in_series = false;
    for (int slot : {alg::WasteTimer_Duration1, alg::WasteTimer_Duration2}) {
      double value = inputs_.at(slot).value;
      for (size_t c = 0; c < series.columns.size(); ++c) {
        if (series.columns[c]->index == slot) {
          value = series.ValueAt(c, at);
          in_series = true;
        }
      }
      l += value;
    }
    if (in_series) cycles.push_back(l);
  }
  for (double cycle : cycles) {
    if (cycle > 0 && !(s > kRunStartDay - cycle)) {
      errors_.Add(where,
                  name + " = " + FormatRoundTrip(s) +
                      " d is a whole cycle (Duration1 + Duration2 = " + FormatRoundTrip(cycle) +
                      " d) or more before the run starts at day " + FormatRoundTrip(kRunStartDay) +
                      ": the timer moves on one cycle at a time and would fall behind; "
                      "give a start after " +
                      FormatRoundTrip(kRunStartDay - cycle) + " d");
      return;
    }
    if (cycle == 0 && s > kRunStartDay) {
      errors_.Add(where, name + " = " + FormatRoundTrip(s) +
                             " d: without a waste cycle (Duration1 + Duration2 = 0) the timer's "
                             "output switches once at its start, a jump the run does not stop "
                             "at; give a start at or before day " +
                             FormatRoundTrip(kRunStartDay));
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
  layered_ = ReadLayers(std::move(root), file_, base_dir_, false, read_file_, errors_);
  // Without its base a file is incomplete by design: what is missing says
  // nothing then.
  if (!layered_.chain_complete) errors_.ThrowIfAny();
  const std::vector<std::string_view> sections = Names(kSections);
  auto check_section = [&](const toml::key& key, const toml::node& value) {
    if (key.str() == kBaseKey) return;  // read with the layers
    bool known = false;
    for (std::string_view section : kSections) known = known || key.str() == section;
    if (!known) {
      errors_.Add(At(key.source()),
                  "unknown section [" + Echo(key.str()) + "]" + Suggestion(key.str(), sections));
    } else if (!value.is_table()) {
      const std::string name(key.str());
      errors_.Add(At(key.source()), Quoted(name) + " must be a section [" + name + "], not " +
                                        std::string(TypeName(value)));
    }
  };
  for (const DescriptionLayer& layer : layered_.layers) {
    for (auto&& [key, value] : layer.root) check_section(key, value);
  }
  for (auto&& [key, value] : layered_.merged) check_section(key, value);
  // Where a missing value is reported: the section in the nearest layer.
  auto section_at = [&](std::string_view name) {
    for (const DescriptionLayer& layer : layered_.layers) {
      if (const toml::node* node = layer.root.get(name)) return At(node->source());
    }
    const toml::node* node = layered_.merged.get(name);
    return node != nullptr ? At(node->source()) : AtFile();
  };
  const SourcePosition parameters_at = section_at("parameters");
  const SourcePosition inputs_at = section_at("inputs");

  ReadParameters(parameters_at);
  ReadInputs(inputs_at);
  // After the parameters: the contents read the tank volumes, V_Min_Aerated
  // and the membrane's pass fraction.
  ReadInitialContents(*this, layered_.merged["initial"].as_table(), section_at("initial"));
  ReadSettings(layered_.merged);
  FillDefaultsAndReportMissing(parameters_at, inputs_at);
  CheckRelations();
  CheckWasteTimerStart();
  errors_.ThrowIfAny();

  description_.file = file_;
  description_.params = InOrder(params_);
  description_.states = InOrder(states_);
  description_.kernel_inputs = InOrder(inputs_);
  return std::move(description_);
}

}  // namespace detail

// A folder opens as a stream on POSIX and reads as an empty file, so it is
// told apart before the stream is opened.
std::string ReadInputFile(const std::filesystem::path& path) {
  // Not cut as Echo cuts a cell: a path is the user's to read in full.
  const std::string name = "'" + path.string() + "'";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) {
    throw DescriptionError(name + " is a directory, not a file");
  }
  if (!std::filesystem::exists(status)) {
    // Missing, or not reachable at all (a loop of symbolic links, a folder
    // the user may not enter): the system says which.
    const bool missing = !error || error == std::errc::no_such_file_or_directory ||
                         error == std::errc::not_a_directory;
    throw DescriptionError("cannot open " + name + ": " +
                           (missing ? std::string("no such file") : error.message()));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError("cannot open " + name);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw DescriptionError("cannot read " + name);
  return text.str();
}

Description ParseDescription(const std::string& text, const std::string& name,
                             const std::filesystem::path& base_dir, const FileReader& read_file) {
  return detail::DescriptionReader(name, base_dir, read_file).Read(text);
}

Description ParseDescription(const std::string& text, const std::string& name,
                             const std::filesystem::path& base_dir) {
  return ParseDescription(text, name, base_dir, ReadInputFile);
}

std::string ReadDescriptionText(const std::filesystem::path& file) {
  try {
    return ReadInputFile(file);
  } catch (const DescriptionError& e) {
    throw DescriptionError(file.string() + ": " + e.what());
  }
}

Description ReadDescription(const std::filesystem::path& file) {
  return ParseDescription(ReadDescriptionText(file), file.string(), file.parent_path());
}

}  // namespace nerola::host
