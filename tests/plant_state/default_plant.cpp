/*
 * Reads the description in one pass over its lines, keeping the current section name and storing
 * each number either as a slot and value or in the contents of a tank or lag. Two steps wait until
 * the whole text is read, because sections may come in any order: filling in the volume of fixed
 * tanks, then copying tank concentrations into lags that have a `like`. Any name that cannot be
 * placed ends the reading with a std::runtime_error. Default() runs this once on the file named at
 * build time and hands out the same object from then on.
 */
#include "tests/plant_state/default_plant.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "plant/symbols.h"

namespace nerola::testing {
namespace {

// AnaerobicStart(), AnoxicStart() and AeratedStart() pick tanks by position 0, 1 and 2, so a
// reordered kTanks has to stop the build here instead of swapping their contents.
static_assert(plant::units::kTanks[0].name == "AnaerobicTank");
static_assert(plant::units::kTanks[1].name == "AnoxicTank");
static_assert(plant::units::kTanks[2].name == "AeratedTank");

constexpr std::string_view kInitialPrefix = "initial.";

// Stripping '\r' lets files with CRLF line ends read the same, since getline cuts only at '\n'. A
// blank string returns early, so both searches below are known to find a character.
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The line up to a '#' that is not inside a quoted string.
std::string_view WithoutComment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// The size test keeps front() and back() off an empty view and leaves a lone quote character as it
// is.
std::string_view Unquoted(std::string_view s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// The view need not end in a null character, which strtod requires, hence the copy. The whole text
// must be consumed, so "40 m3" is no number; empty text is tested separately because there `end`
// equals the end of the string as well.
std::optional<double> Number(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
  return value;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw std::runtime_error("default plant description, line " + std::to_string(line) + ": " + what);
}

// The array must match too: mu_H is a known symbol, but under [inputs] it is refused because it
// belongs to Params.
int Slot(std::string_view name, layout::Array array, int line) {
  const symbols::Symbol* s = symbols::Find(name);
  if (s == nullptr || s->array != array) {
    Fail(line,
         "'" + std::string(name) + "' is no " + std::string(symbols::ArrayName(array)) + " slot");
  }
  return s->index;
}

// The search starts at S_I, so H2O is no valid key. Callers subtract 1 from the result because
// conc begins at component 1.
std::optional<int> ComponentIndex(std::string_view key) {
  for (int i = comp::S_I; i < kComponentCount; ++i) {
    if (kComponentNames[i] == key) return i;
  }
  return std::nullopt;
}

// The position found also indexes DefaultPlant::tanks or lags, which keep the order of the unit
// tables.
template <typename Units>
std::optional<size_t> UnitIndex(const Units& units, std::string_view name) {
  for (size_t i = 0; i < std::size(units); ++i) {
    if (units[i].name == name) return i;
  }
  return std::nullopt;
}

double ValueOf(const std::vector<SlotValue>& values, int slot) {
  for (const SlotValue& v : values) {
    if (v.slot == slot) return v.value;
  }
  return 0.0;  // unlisted parameters are 0, as in a zeroed record
}

}  // namespace

DefaultPlant ReadPlantDescription(std::string_view text) {
  using plant::units::kLags;
  using plant::units::kTanks;
  // Value-initialised, so a concentration or flow that the text does not list stays 0.
  DefaultPlant d{};
  // Tells a tank whose V was given from one whose volume is merely still 0.
  std::array<bool, std::size(kTanks)> volume_given{};
  // Only the tank's name is kept here, because its section may come after the lag's.
  std::array<std::string, std::size(kLags)> like;
  std::string section;
  std::istringstream in{std::string(text)};
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const std::string_view content = Trim(WithoutComment(raw));
    if (content.empty()) continue;
    if (content.front() == '[' && content.back() == ']') {
      section = Trim(content.substr(1, content.size() - 2));
      continue;
    }
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos) continue;  // inside an array
    const std::string_view key = Unquoted(Trim(content.substr(0, equals)));
    const std::string_view value_text = Trim(content.substr(equals + 1));
    const std::optional<double> value = Number(value_text);

    // Empty outside [initial.*] sections.
    const std::string_view unit = std::string_view(section).starts_with(kInitialPrefix)
                                      ? std::string_view(section).substr(kInitialPrefix.size())
                                      : std::string_view();
    // Text that is no number fails this test and is passed over here, whereas under a tank it is
    // an error.
    if (section == "parameters" && value) {
      d.params.push_back({Slot(key, layout::Array::Params, line), *value});
    } else if (section == "inputs" && value) {
      d.kernel_inputs.push_back({Slot(key, layout::Array::AlgVars, line), *value});
    } else if (const auto t = UnitIndex(kTanks, unit)) {
      if (!value) Fail(line, "a tank's contents are numbers");
      if (key == "V") {
        d.tanks[*t].volume = *value;
        volume_given[*t] = true;
      } else if (const auto i = ComponentIndex(key)) {
        d.tanks[*t].conc[*i - 1] = *value;
      } else {
        Fail(line, "unknown key '" + std::string(key) + "'");
      }
    } else if (const auto l = UnitIndex(kLags, unit)) {
      if (key == "like") {
        like[*l] = Unquoted(value_text);
      } else if (!value) {
        Fail(line, "a lag's flow and concentrations are numbers");
      } else if (key == "Q") {
        d.lags[*l].flow = *value;
      } else if (const auto i = ComponentIndex(key)) {
        d.lags[*l].conc[*i - 1] = *value;
      } else {
        Fail(line, "unknown key '" + std::string(key) + "'");
      }
    }
  }

  // A fixed-volume tank is always full: its contents fill its Vol.
  for (size_t t = 0; t < std::size(kTanks); ++t) {
    // An explicit V wins over the Vol parameter. A tank without a volume parameter keeps 0 unless
    // V is given.
    if (!volume_given[t] && kTanks[t].volume_parameter != plant::kNoSlot) {
      d.tanks[t].volume = ValueOf(d.params, kTanks[t].volume_parameter);
    }
  }
  for (size_t l = 0; l < std::size(kLags); ++l) {
    if (like[l].empty()) continue;
    const auto t = UnitIndex(kTanks, like[l]);
    if (!t) throw std::runtime_error("default plant description: unknown tank '" + like[l] + "'");
    // The aerated tank sends its sludge, whose particulates pass the membrane
    // in part; this reader knows only the whole contents.
    if (kTanks[*t].volume_parameter == plant::kNoSlot &&
        ValueOf(d.params, layout::params::AeratedTank_PassFraction) != 0.0) {
      throw std::runtime_error(
          "default plant description: 'like' a tank whose sludge differs "
          "from its contents");
    }
    // Replaces all the lag's concentrations, including ones its own section set; the flow still
    // comes from Q.
    std::copy(std::begin(d.tanks[*t].conc), std::end(d.tanks[*t].conc), d.lags[l].conc);
  }
  return d;
}

const DefaultPlant& Default() {
  // A local static is initialised on the first call, even with several threads. If the reading
  // throws, the next call tries again.
  static const DefaultPlant plant = [] {
    std::ifstream file(NEROLA_DEFAULT_PLANT_FILE);
    if (!file) throw std::runtime_error("cannot read " + std::string(NEROLA_DEFAULT_PLANT_FILE));
    std::ostringstream text;
    text << file.rdbuf();
    return ReadPlantDescription(text.str());
  }();
  return plant;
}

}  // namespace nerola::testing
