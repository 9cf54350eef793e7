// The operation sections of a description: [[controller]] blocks,
// [level_control] and [protection]. Every controller names what it reads (any
// symbol) and the kernel-filled input it writes; a slot is written by one
// writer only (a controller, level control or the series).
#include <map>

#include "host/common/number_format.h"
#include "host/description/description_reader.h"

namespace nerola::host::detail {
namespace {

// Used for spelling suggestions; Kind compares against its own literals, so a new kind has to be
// added in both places and in KeysOf.
constexpr std::string_view kKinds[] = {"pi", "pid", "onoff", "feedforward"};
constexpr std::string_view kOnWhen[] = {"below", "above"};

// The keys each kind takes, beside name, kind, output and the limits.
constexpr std::string_view kCommonKeys[] = {"name", "kind", "output", "min_output", "max_output"};
// "pi" and "pid" both become kPid, so the two kinds accept the same keys, derivative_time
// included.
constexpr std::string_view kPidKeys[] = {"measure",       "set_point",       "gain",
                                         "integral_time", "derivative_time", "derivative_filter"};
constexpr std::string_view kOnOffKeys[] = {"measure",   "low",        "high",
                                           "on_output", "off_output", "on_when"};
constexpr std::string_view kFeedForwardKeys[] = {"terms", "gain", "offset"};
constexpr std::string_view kLevelKeys[] = {"enabled", "margin", "max_flux"};
constexpr std::string_view kProtectionKeys[] = {"enabled"};

namespace rules {
using namespace layout::range;
// The text of a rule ends up in parentheses after the permitted range in OutOfRange's message, so
// it has to read as a reason there. Zero passes this rule because it switches the integral or
// derivative action off.
constexpr layout::Rule kTime = {AtLeast(0), "a time of the controller; 0: no such action"};
// Open at 0 and closed at 1: a share of 0 is refused, a share of 1 is accepted.
constexpr layout::Rule kFilterShare = {
    OpenClosed(0, 1), "the derivative filter's time as a share of the derivative time"};
constexpr layout::Rule kMargin = {AtLeast(0), "the part of the net inflow left to the overflow"};
// Zero is refused here, unlike the margin, which may be 0.
constexpr layout::Rule kMaxFlux = {Above(0), "the membrane's capacity as a filtration flux"};
}  // namespace rules

// The spans point at the constexpr arrays above, which live as long as the program, so the result
// can be kept. The switch has no default; the empty span after it covers a value outside the
// enumerators.
std::span<const std::string_view> KeysOf(ControllerKind kind) {
  switch (kind) {
    case ControllerKind::kPid:
      return kPidKeys;
    case ControllerKind::kOnOff:
      return kOnOffKeys;
    case ControllerKind::kFeedForward:
      return kFeedForwardKeys;
  }
  return {};
}

bool Contains(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Fills the control settings from the three sections, one after the other. Each section's method
// first sets prefix_, which the helpers put in front of their messages. Problems are added to the
// description reader's error list and reading goes on, so one pass can report many of them.
// CheckWriters compares the finished settings and therefore has to come last.
class ControlReader {
 public:
  ControlReader(DescriptionReader& reader, ControlSettings& control, const TimeSeries* series)
      : reader_(reader), control_(control), series_(series) {}

  void ReadControllers(const toml::node& node);
  void ReadLevel(const toml::table& table);
  void ReadProtection(const toml::table& table);
  void CheckWriters();

 private:
  void ReadController(const toml::table& block, std::size_t number);
  std::optional<ControllerKind> Kind(const toml::table& block);
  const symbols::Symbol* Symbol(const toml::node& node, const std::string& key, bool writable);
  std::optional<double> Number(const toml::table& block, std::string_view key,
                               const layout::Rule* rule = nullptr, std::string_view unit = {});
  std::optional<std::string> Text(const toml::node& node, const std::string& key);
  bool Boolean(const toml::node& node, const std::string& key, bool fallback);
  void Add(const toml::node& node, const std::string& message) {
    reader_.errors().Add(reader_.At(node.source()), message);
  }

  DescriptionReader& reader_;
  ControlSettings& control_;
  const TimeSeries* series_;
  std::string prefix_;  // "controller 'name': " for messages
};

// An empty result means that the wrong type has already been reported, so callers just stop using
// the value.
std::optional<std::string> ControlReader::Text(const toml::node& node, const std::string& key) {
  if (const auto* text = node.as_string()) return text->get();
  Add(node, prefix_ + Quoted(key) + " must be a string, not " + std::string(TypeName(node)));
  return std::nullopt;
}

bool ControlReader::Boolean(const toml::node& node, const std::string& key, bool fallback) {
  if (const auto* b = node.as_boolean()) return b->get();
  Add(node, prefix_ + Quoted(key) + " must be true or false, not " + std::string(TypeName(node)));
  return fallback;
}

// Empty when the key is absent, when the value cannot be read as a number or when it breaks the
// rule. Callers then put in a fallback with value_or: integral_time = -1 is reported and read on
// as 0. Without a rule the range is not checked.
std::optional<double> ControlReader::Number(const toml::table& block, std::string_view key,
                                            const layout::Rule* rule, std::string_view unit) {
  const toml::node* node = block.get(key);
  // An absent key is silent here; whether it had to be given is for the caller to decide, through
  // the required lambda in ReadController.
  if (node == nullptr) return std::nullopt;
  const std::optional<double> value = reader_.Number(*node, prefix_ + std::string(key));
  if (value && rule != nullptr && !rule->range.Contains(*value)) {
    Add(*node, prefix_ + OutOfRange(key, *value, *rule, unit));
    return std::nullopt;
  }
  return value;
}

// A symbol by name: anything to read, a kernel-filled input to write.
const symbols::Symbol* ControlReader::Symbol(const toml::node& node, const std::string& key,
                                             bool writable) {
  const std::optional<std::string> name = Text(node, key);
  if (!name) return nullptr;
  const symbols::Symbol* s = symbols::Find(*name);
  if (s == nullptr) {
    // The candidates follow the purpose: a misspelt output is matched against kernel inputs alone,
    // so that the suggestion is not a symbol the filler check below would refuse.
    std::vector<std::string_view> candidates;
    if (writable) {
      candidates = KernelInputNames();
    } else {
      for (const symbols::Symbol& any : symbols::All()) candidates.push_back(any.name);
    }
    Add(node, prefix_ + "unknown name " + Quoted(*name) + " in " + Quoted(key) +
                  Suggestion(*name, candidates));
    return nullptr;
  }
  if (writable && s->filler != layout::Filler::Kernel) {
    Add(node, prefix_ + Quoted(*name) +
                  " is not a kernel input the host fills during a run; a controller writes "
                  "one of those (`nerola describe` lists them as filled by the kernel)");
    return nullptr;
  }
  if (writable && (s->index == layout::alg::WasteTimer_Duration1 ||
                   s->index == layout::alg::WasteTimer_Duration2)) {
    Add(node, prefix_ + Quoted(*name) +
                  " cannot be written by a controller: the run is cut into segments at the "
                  "waste timer's switching times, planned from its durations");
    return nullptr;
  }
  return s;
}

std::optional<ControllerKind> ControlReader::Kind(const toml::table& block) {
  const toml::node* node = block.get("kind");
  if (node == nullptr) {
    // There is no node of its own to point at, so the message takes the position of the whole
    // block.
    reader_.errors().Add(reader_.At(block.source()),
                         prefix_ + "gives no 'kind' (pi, pid, onoff or feedforward)");
    return std::nullopt;
  }
  const std::optional<std::string> kind = Text(*node, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "pi" || *kind == "pid") return ControllerKind::kPid;
  if (*kind == "onoff") return ControllerKind::kOnOff;
  if (*kind == "feedforward") return ControllerKind::kFeedForward;
  Add(*node, prefix_ + "unknown kind " + Quoted(*kind) + " (pi, pid, onoff or feedforward)" +
                 Suggestion(*kind, {std::begin(kKinds), std::end(kKinds)}));
  return std::nullopt;
}

void ControlReader::ReadControllers(const toml::node& node) {
  // A single [controller] table is taken as one block with number 1, as if it had been written
  // [[controller]].
  if (const toml::table* one = node.as_table()) {
    ReadController(*one, 1);
    return;
  }
  const toml::array* blocks = node.as_array();
  if (blocks == nullptr) {
    Add(node, "'controller' must be blocks [[controller]], not " + std::string(TypeName(node)));
    return;
  }
  std::size_t number = 0;
  for (const toml::node& block : *blocks) {
    // Counted before the type is tested, so the number stays the element's position: after a bad
    // second element the third is still "controller3".
    ++number;
    if (const toml::table* table = block.as_table()) {
      ReadController(*table, number);
    } else {
      Add(block, "'controller' must be blocks [[controller]], not " + std::string(TypeName(block)));
    }
  }
}

// Builds the settings in a local object and stores them at the end if nothing essential is
// lacking. An unusable kind ends the reading early, because the kind decides which keys are known
// and which are required.
void ControlReader::ReadController(const toml::table& block, std::size_t number) {
  ControllerSettings c;
  c.where = reader_.At(block.source());
  c.name = "controller" + std::to_string(number);
  // Cleared so that a message about a name of the wrong type does not carry the previous
  // controller's prefix; the new prefix can be built once the name is known.
  prefix_.clear();
  if (const toml::node* name = block.get("name")) {
    if (const auto text = Text(*name, "name")) c.name = *text;
  }
  prefix_ = "controller " + Quoted(c.name) + ": ";
  // Compares with the blocks stored so far, and a repeated name does not stop the reading. The
  // message names the place of the earlier block.
  for (const ControllerSettings& other : control_.controllers) {
    if (other.name == c.name) {
      reader_.errors().Add(c.where,
                           prefix_ + "the name is taken (first at " + other.where.ToString() + ")");
    }
  }
  const std::optional<ControllerKind> kind = Kind(block);
  if (!kind) return;
  c.kind = *kind;

  const std::span<const std::string_view> own = KeysOf(c.kind);
  std::vector<std::string_view> known(std::begin(kCommonKeys), std::end(kCommonKeys));
  known.insert(known.end(), own.begin(), own.end());
  for (auto&& [key, value] : block) {
    if (Contains(known, key.str())) continue;
    reader_.errors().Add(reader_.At(key.source()), prefix_ + "unknown key " + Quoted(key.str()) +
                                                       " for its kind" +
                                                       Suggestion(key.str(), known));
  }

  // Turns false for a missing required key, a symbol that does not resolve or a bad feed-forward
  // term. A tuning number that is out of range is reported without touching it, so such a block is
  // still stored and its output still takes part in CheckWriters.
  bool complete = true;
  auto required = [&](std::string_view key) -> const toml::node* {
    const toml::node* node = block.get(key);
    if (node == nullptr) {
      reader_.errors().Add(c.where, prefix_ + "gives no " + Quoted(key));
      complete = false;
    }
    return node;
  };
  if (const toml::node* output = required("output")) {
    c.output = Symbol(*output, "output", true);
    c.output_at = reader_.At(output->source());
    complete = complete && c.output != nullptr;
  }
  if (c.kind != ControllerKind::kFeedForward) {
    if (const toml::node* measure = required("measure")) {
      c.measured = Symbol(*measure, "measure", false);
      complete = complete && c.measured != nullptr;
    }
  }
  // Reads a value meant for the output slot and holds it to that slot's own valid range. On
  // failure the target keeps what it had, so defaults must be set before the call.
  auto output_value = [&](std::string_view key, double& target) {
    const toml::node* node = block.get(key);
    if (node == nullptr) return;
    const std::optional<double> v = reader_.Number(*node, prefix_ + std::string(key));
    if (!v) return;
    // With an unresolved output there is no range to check against, and that problem has been
    // reported already.
    if (c.output != nullptr) {
      if (const auto problem = CheckValue(*c.output, *v)) {
        Add(*node, prefix_ + Quoted(key) + ": " + *problem);
        return;
      }
    }
    target = *v;
  };
  // The output's limits: given, or the valid range of the slot it writes.
  if (c.output != nullptr && c.output->rule != nullptr) {
    // Set before the given limits are read, so those override them one by one. With a slot range
    // of at least 0 and max_output = 50, the limits become 0 and 50. A side the range leaves open
    // keeps the default of the settings.
    const layout::ValidRange& r = c.output->rule->range;
    if (r.HasLow()) c.min_output = r.low;
    if (r.HasHigh()) c.max_output = r.high;
  }
  output_value("min_output", c.min_output);
  output_value("max_output", c.max_output);
  // Equal limits pass. A limit that was refused above has kept its default, and that default is
  // what is compared here.
  if (c.min_output > c.max_output) {
    reader_.errors().Add(c.where, prefix_ + "min_output " + FormatRoundTrip(c.min_output) +
                                      " exceeds max_output " + FormatRoundTrip(c.max_output));
  }

  switch (c.kind) {
    case ControllerKind::kPid: {
      // The required call reports a missing key; Number then reads the value. The fallback stands
      // in for a value that was given but could not be read.
      if (required("set_point")) c.set_point = Number(block, "set_point").value_or(0.0);
      if (required("gain")) c.gain = Number(block, "gain").value_or(1.0);
      c.integral_time = Number(block, "integral_time", &rules::kTime, "d").value_or(0.0);
      c.derivative_time = Number(block, "derivative_time", &rules::kTime, "d").value_or(0.0);
      // A share, not a time: with derivative_time = 0.2 d the default 0.1 means a filter time of
      // 0.02 d.
      c.derivative_filter =
          Number(block, "derivative_filter", &rules::kFilterShare, "-").value_or(0.1);
      break;
    }
    case ControllerKind::kOnOff: {
      if (required("low")) c.low = Number(block, "low").value_or(0.0);
      if (required("high")) c.high = Number(block, "high").value_or(0.0);
      // Equal thresholds are accepted; low = 2 with high = 1 is reported.
      if (c.low > c.high) {
        reader_.errors().Add(c.where, prefix_ + "low " + FormatRoundTrip(c.low) +
                                          " is above high " + FormatRoundTrip(c.high));
      }
      if (required("on_output")) output_value("on_output", c.on_output);
      if (required("off_output")) output_value("off_output", c.off_output);
      // Optional: when absent or not one of the two words, on_below keeps the default of the
      // settings.
      if (const toml::node* when = block.get("on_when")) {
        if (const auto text = Text(*when, "on_when")) {
          if (*text == "below" || *text == "above") {
            c.on_below = *text == "below";
          } else {
            Add(*when, prefix_ + "'on_when' must be \"below\" or \"above\", not " + Quoted(*text) +
                           Suggestion(*text, {std::begin(kOnWhen), std::end(kOnWhen)}));
          }
        }
      }
      break;
    }
    case ControllerKind::kFeedForward: {
      // Gain is optional here, unlike for a PID, and the fallbacks are neutral: a factor of 1 and
      // an offset of 0.
      c.gain = Number(block, "gain").value_or(1.0);
      c.offset = Number(block, "offset").value_or(0.0);
      if (const toml::node* terms = required("terms")) {
        const toml::table* table = terms->as_table();
        if (table == nullptr) {
          Add(*terms, prefix_ + "'terms' must be a table of names and coefficients, not " +
                          std::string(TypeName(*terms)));
          complete = false;
          break;
        }
        // Symbol names contain dots, and TOML reads an unquoted AnaerobicTank.Vol = 0.5 as a table
        // AnaerobicTank holding Vol. Flattening gives entries whose full names can be looked up. A
        // bad entry is skipped, so the remaining ones are still checked.
        for (const FlatEntry& e : Flatten(reader_, *table)) {
          const symbols::Symbol* s = symbols::Find(e.name);
          if (s == nullptr) {
            std::vector<std::string_view> candidates;
            for (const symbols::Symbol& any : symbols::All()) candidates.push_back(any.name);
            reader_.errors().Add(e.key_at, prefix_ + "unknown name " + Quoted(e.name) +
                                               " in 'terms'" + Suggestion(e.name, candidates));
            complete = false;
            continue;
          }
          const std::optional<double> coefficient = reader_.Number(*e.value, prefix_ + e.name);
          if (!coefficient) {
            complete = false;
            continue;
          }
          c.terms.push_back({s, *coefficient});
        }
      }
      break;
    }
  }
  // A stored controller therefore has a non-null output, which CheckWriters dereferences without a
  // test.
  if (complete) control_.controllers.push_back(std::move(c));
}

void ControlReader::ReadLevel(const toml::table& table) {
  prefix_ = "[level_control] ";
  LevelControlSettings& level = control_.level;
  level.where = reader_.At(table.source());
  // Writing the section is enough to switch level control on. This is set before the loop so that
  // an explicit enabled = false wins wherever it stands in the section.
  level.enabled = true;
  for (auto&& [key, value] : table) {
    const std::string name(key.str());
    if (name == "enabled") {
      level.enabled = Boolean(value, name, level.enabled);
    } else if (name == "margin") {
      // A refused value leaves the current margin in place.
      level.margin = Number(table, "margin", &rules::kMargin, "m3/d").value_or(level.margin);
    } else if (name == "max_flux") {
      level.max_flux =
          Number(table, "max_flux", &rules::kMaxFlux, "m3/(m2 d)").value_or(level.max_flux);
    } else {
      reader_.errors().Add(reader_.At(key.source()),
                           prefix_ + "unknown key " + Quoted(name) +
                               Suggestion(name, {std::begin(kLevelKeys), std::end(kLevelKeys)}));
    }
  }
}

void ControlReader::ReadProtection(const toml::table& table) {
  prefix_ = "[protection] ";
  // Unlike level control, the presence of this section changes nothing by itself; without the
  // enabled key the setting keeps its default.
  for (auto&& [key, value] : table) {
    const std::string name(key.str());
    if (name == "enabled") {
      control_.protection.enabled = Boolean(value, name, control_.protection.enabled);
    } else {
      reader_.errors().Add(
          reader_.At(key.source()),
          prefix_ + "unknown key " + Quoted(name) +
              Suggestion(name, {std::begin(kProtectionKeys), std::end(kProtectionKeys)}));
    }
  }
}

// One writer per slot: a controller, level control (J1) or the series.
void ControlReader::CheckWriters() {
  struct Writer {
    std::string who;
    SourcePosition where;
  };
  // Keyed by address, which relies on the symbol lookups returning the same object for the same
  // slot.
  std::map<const symbols::Symbol*, Writer> writers;
  if (series_ != nullptr) {
    for (const symbols::Symbol* column : series_->columns) {
      writers.emplace(column, Writer{"the series' column " + Quoted(column->name),
                                     SourcePosition{series_->file, 1, 0}});
    }
  }
  auto claim = [&](const symbols::Symbol* slot, const std::string& who,
                   const SourcePosition& where) {
    // emplace keeps an existing entry, so later writers are all compared with the first. If
    // controllers A, B and C write one slot, B and C each get a message naming A.
    const auto [it, inserted] = writers.emplace(slot, Writer{who, where});
    if (inserted) return;
    reader_.errors().Add(where, who + " writes " + Quoted(slot->name) + ", which " +
                                    it->second.who + " (" + it->second.where.ToString() +
                                    ") writes too; give the slot one writer");
  };
  for (const ControllerSettings& c : control_.controllers) {
    claim(c.output, "controller " + Quoted(c.name), c.output_at);
  }
  // A disabled level control claims nothing, which leaves the flow J1 free for a controller or the
  // series.
  if (control_.level.enabled) {
    claim(symbols::At(layout::Array::AlgVars, layout::alg::AeratedTank_J1), "[level_control]",
          control_.level.where);
  }
}

}  // namespace

// The series has to be in the description before this call; otherwise its columns would not count
// as writers and a clash with a controller would pass unnoticed.
void DescriptionReader::ReadControl(const toml::table& root) {
  ControlReader reader(*this, description_.control,
                       description_.series ? &*description_.series : nullptr);
  if (const toml::node* controllers = root.get("controller")) reader.ReadControllers(*controllers);
  if (const toml::table* level = root["level_control"].as_table()) reader.ReadLevel(*level);
  if (const toml::table* protection = root["protection"].as_table()) {
    reader.ReadProtection(*protection);
  }
  reader.CheckWriters();
}

}  // namespace nerola::host::detail
