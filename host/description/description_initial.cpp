// Initial contents: a tank as its volume and concentrations, turned into
// masses; a recycle lag as a flow and concentrations (or "like" a tank),
// turned into the flow vector it holds.
//
//   tank:  M(H2O) = V / v_w [g],   M(i) = C(i) * V [g]
//   lag:   F(H2O) = Q / v_w [g/d], F(i) = C(i) * Q [g/d]
// with v_w = 1e-06 m3/g, the specific volume of water.
#include <array>

#include "host/common/number_format.h"
#include "host/description/description_reader.h"
#include "plant/units.h"

namespace nerola::host::detail {

namespace {

// The keys a unit's section may hold beside the concentrations: a tank takes V, a lag takes Q and,
// in place of concentrations, like.
constexpr std::string_view kVolumeKey = "V";
constexpr std::string_view kFlowKey = "Q";
constexpr std::string_view kLikeKey = "like";

// The fixed-volume tanks' water mass is set from their Vol when the run
// starts; it is also given here so the initial states are complete.
using plant::units::kLags;
using plant::units::kTanks;
using LagUnit = plant::units::LagUnit;

using Concentrations = std::array<double, kComponentCount>;  // H2O entry unused

// What one unit's section gave, each array indexed by component. An entry that was not given keeps
// the value 0, so `given` must be consulted before a value is used.
struct ComponentValues {
  Concentrations values{};
  std::array<SourcePosition, kComponentCount> where{};
  std::array<bool, kComponentCount> given{};
  // Given but refused (not a number, out of range): reported where given,
  // not again as missing.
  std::array<bool, kComponentCount> rejected{};
  // Number of entries set in `given`. Water is derived and refused values are not counted, so a
  // full section reaches kComponentCount - 1.
  int count = 0;
};

// The search starts at S_I, so the water's name yields nullopt; ReadComponents deals with that key
// before it calls this.
std::optional<int> ComponentIndex(std::string_view key) {
  for (int i = comp::S_I; i < kComponentCount; ++i) {
    if (kComponentNames[i] == key) return i;
  }
  return std::nullopt;
}

// A value of the initial contents checked against its rule; reports it when
// outside and says whether it may be used.
bool InRange(DescriptionReader& r, const std::string& name, double value, const layout::Rule& rule,
             std::string_view unit, const SourcePosition& where) {
  // A false result means the error has been added already, so callers drop the value without a
  // second message.
  if (rule.range.Contains(value)) return true;
  r.errors().Add(where, OutOfRange(name, value, rule, unit));
  return false;
}

// The keys offered as suggestions for a misspelt one. The water is left out because a section may
// not give it, and a tank has no second key.
std::vector<std::string_view> KeysOf(std::string_view first, std::string_view second = {}) {
  std::vector<std::string_view> keys{first};
  if (!second.empty()) keys.push_back(second);
  for (int i = comp::S_I; i < kComponentCount; ++i) keys.push_back(kComponentNames[i]);
  return keys;
}

// Reads the units in a fixed order and keeps the tanks' concentrations on the way, since a lag may
// refer to a tank by name. Results go into the reader's states and problems into its errors;
// nothing is returned.
class InitialReader {
 public:
  InitialReader(DescriptionReader& reader) : r_(reader) {}

  // Works in two passes: the first walks what the file wrote and reports unknown or malformed
  // units, the second walks the plant's own units and reports those that are absent. The order of
  // the sections in the file therefore does not matter.
  void Read(const toml::table* table, const SourcePosition& section) {
    // One message stands for the whole section here, instead of one for each tank and lag.
    if (table == nullptr) {
      r_.errors().Add(section, "missing section [initial] (the tanks' and lags' contents)");
      return;
    }
    std::vector<std::string_view> units;
    for (const plant::TankUnit& t : kTanks) units.push_back(t.name);
    for (const LagUnit& l : kLags) units.push_back(l.name);
    // A unit that is not a table is reported in this loop, which is why ReadTank and ReadLag
    // return without a word when they meet one.
    for (auto&& [key, value] : *table) {
      bool known = false;
      for (std::string_view u : units) known = known || key.str() == u;
      if (!known) {
        r_.errors().Add(r_.At(key.source()),
                        "unknown unit [initial." + Echo(key.str()) + "]; contents are given for " +
                            "the tanks and the recycle lags" + Suggestion(key.str(), units));
      } else if (!value.is_table()) {
        r_.errors().Add(r_.At(key.source()), "'initial." + Echo(key.str()) +
                                                 "' must be a section [initial." + Echo(key.str()) +
                                                 "]");
      }
    }
    // Tanks must come before lags: `like` copies from tank_concentrations_, which ReadTank fills.
    for (size_t t = 0; t < std::size(kTanks); ++t) ReadTank(t, *table, section);
    for (const LagUnit& lag : kLags) ReadLag(lag, *table, section);
  }

 private:
  // Concentrations and the one or two other keys of a unit's section.
  ComponentValues ReadComponents(const toml::table& table, std::string_view unit,
                                 std::string_view first_key, std::string_view second_key,
                                 std::array<const toml::node*, 2>& others) {
    // The nodes of first_key and second_key are handed back unread in others[0] and others[1],
    // because their meaning differs between tanks and lags. An absent key leaves its entry as it
    // was, so callers pass both as null.
    ComponentValues c;
    const std::vector<std::string_view> keys = KeysOf(first_key, second_key);
    for (auto&& [key, value] : table) {
      const std::string name = std::string(unit) + "." + std::string(key.str());
      if (key.str() == first_key) {
        others[0] = &value;
        continue;
      }
      if (!second_key.empty() && key.str() == second_key) {
        others[1] = &value;
        continue;
      }
      // Tested ahead of ComponentIndex, which would not find the water and would have it reported
      // as an unknown key.
      if (key.str() == kComponentNames[comp::H2O]) {
        r_.errors().Add(r_.At(key.source()),
                        Quoted(name) + ": the water follows from " + std::string(first_key) +
                            "; give concentrations of the other components only");
        continue;
      }
      const std::optional<int> i = ComponentIndex(key.str());
      if (!i) {
        r_.errors().Add(r_.At(key.source()), "unknown key " + Quoted(key.str()) + " in [initial." +
                                                 std::string(unit) + "]" +
                                                 Suggestion(key.str(), keys));
        continue;
      }
      // A refused value is marked and the loop goes on, so one pass over the section reports its
      // other problems too.
      const std::optional<double> v = r_.Number(value, name);
      if (!v || !InRange(r_, name, *v, layout::rules::kConcentration, ConcentrationUnit(*i),
                         r_.At(value.source()))) {
        c.rejected[*i] = true;
        continue;
      }
      c.values[*i] = *v;
      c.where[*i] = r_.At(value.source());
      c.given[*i] = true;
      ++c.count;
    }
    return c;
  }

  // Reports one error per absent component, at the unit's section, as an absent key has no place
  // of its own.
  void ReportMissingComponents(const ComponentValues& c, std::string_view unit,
                               const SourcePosition& where) {
    for (int i = comp::S_I; i < kComponentCount; ++i) {
      if (!c.given[i] && !c.rejected[i]) {
        r_.errors().Add(where, "missing initial concentration '" + std::string(unit) + "." +
                                   std::string(kComponentNames[i]) + "' in [initial." +
                                   std::string(unit) + "]");
      }
    }
  }

  // Needs a volume before it can store anything, since the states are masses. If the volume cannot
  // be settled it returns early and leaves tank_read_ false, which in turn stops a lag that names
  // this tank in `like`.
  void ReadTank(size_t t, const toml::table& initial, const SourcePosition& section) {
    const plant::TankUnit& tank = kTanks[t];
    const toml::node* node = initial.get(tank.name);
    if (node == nullptr) {
      r_.errors().Add(section, "missing section [initial." + std::string(tank.name) + "]");
      return;
    }
    const toml::table* table = node->as_table();
    if (table == nullptr) return;  // reported above
    const SourcePosition at = r_.At(node->source());
    std::array<const toml::node*, 2> others{};
    ComponentValues c = ReadComponents(*table, tank.name, kVolumeKey, {}, others);
    ReportMissingComponents(c, tank.name, at);
    const std::string volume_name = std::string(tank.name) + "." + std::string(kVolumeKey);

    // Empty both when V is absent and when it is not a number; others[0] tells the two apart
    // further down.
    std::optional<double> volume;
    SourcePosition volume_at = at;
    if (others[0] != nullptr) {
      volume = r_.Number(*others[0], volume_name);
      volume_at = r_.At(others[0]->source());
      if (volume &&
          !InRange(r_, volume_name, *volume, layout::rules::kTankVolume, "m3", volume_at)) {
        return;
      }
    }
    // A tank with a volume parameter may leave V out. If V is given it must equal the parameter
    // exactly, with no tolerance: for a Vol of 1000, V = 1000 passes and V = 999 is an error.
    if (tank.volume_parameter != plant::kNoSlot) {
      // A fixed-volume tank is always full: its contents fill its Vol.
      const std::optional<double> vol =
          DescriptionReader::ValueOf(r_.params(), tank.volume_parameter);
      const std::string vol_name = symbols::At(layout::Array::Params, tank.volume_parameter)->name;
      if (!vol) return;  // missing or bad: reported with the parameters
      if (volume && *volume != *vol) {
        r_.errors().Add(volume_at, Quoted(volume_name) + " = " + FormatRoundTrip(*volume) +
                                       " differs from " + Quoted(vol_name) + " = " +
                                       FormatRoundTrip(*vol) +
                                       " (a fixed-volume tank is always full; leave V out)");
        return;
      }
      // The volume now comes from the parameter, so the water mass is stored with the place where
      // that parameter was given.
      if (!volume) {
        volume = vol;
        volume_at = r_.params().at(tank.volume_parameter).where;
      }
    } else if (others[0] == nullptr) {
      r_.errors().Add(at, "missing initial volume " + Quoted(volume_name) + " [m3]");
      return;
    } else if (volume) {
      // The minimum itself is refused as well: with V_Min_Aerated = 100, V = 100 is an error and V
      // = 101 passes. The comparison is skipped when the parameter has no value.
      const std::optional<double> v_min =
          DescriptionReader::ValueOf(r_.params(), layout::params::V_Min_Aerated);
      if (v_min && *volume <= *v_min) {
        r_.errors().Add(volume_at,
                        Quoted(volume_name) + " = " + FormatRoundTrip(*volume) +
                            " is at or below 'V_Min_Aerated' = " + FormatRoundTrip(*v_min) +
                            ": the tank's outflows would be off from the start");
        return;
      }
    }
    // Still empty here when a tank without a volume parameter has a V that is not a number.
    if (!volume) return;
    // Concentrations are kept rather than masses, because a lag multiplies them by its own flow
    // and not by this tank's volume.
    tank_concentrations_[t] = c.values;
    // An incomplete set must not be copied by `like`: its gaps would pass as concentrations of 0.
    tank_read_[t] = c.count == kComponentCount - 1;

    auto store = [&](int state, double value, const SourcePosition& where) {
      r_.Store(r_.states(), *symbols::At(layout::Array::States, state), value, where);
    };
    // For V = 1000 m3 the water is 1000 / 1e-06 = 1e9 g.
    store(tank.contents.mass + comp::H2O, *volume / kWaterSpecificVolume, volume_at);
    // Components that were not given are skipped, not stored as 0. A concentration of 30 g/m3 in
    // 1000 m3 is stored as 30000 g.
    for (int i = comp::S_I; i < kComponentCount; ++i) {
      if (c.given[i]) store(tank.contents.mass + i, c.values[i] * *volume, c.where[i]);
    }
  }

  // Unlike ReadTank, stores nothing until the flow and the full set of concentrations are known.
  void ReadLag(const LagUnit& lag, const toml::table& initial, const SourcePosition& section) {
    const toml::node* node = initial.get(lag.name);
    if (node == nullptr) {
      r_.errors().Add(section, "missing section [initial." + std::string(lag.name) + "]");
      return;
    }
    const toml::table* table = node->as_table();
    if (table == nullptr) return;
    const SourcePosition at = r_.At(node->source());
    std::array<const toml::node*, 2> others{};
    ComponentValues c = ReadComponents(*table, lag.name, kFlowKey, kLikeKey, others);
    const std::string flow_name = std::string(lag.name) + "." + std::string(kFlowKey);

    if (others[0] == nullptr) {
      r_.errors().Add(at, "missing initial flow " + Quoted(flow_name) + " [m3/d]");
      return;
    }
    const std::optional<double> flow = r_.Number(*others[0], flow_name);
    const SourcePosition flow_at = r_.At(others[0]->source());
    if (!flow) return;
    if (!InRange(r_, flow_name, *flow, layout::rules::kFlow, "m3/d", flow_at)) return;

    Concentrations concentrations = c.values;
    std::array<SourcePosition, kComponentCount> where = c.where;
    // Concentrations that were refused do not count here: they have their own errors, and `like`
    // is still followed.
    if (others[1] != nullptr) {
      if (c.count > 0) {
        r_.errors().Add(r_.At(others[1]->source()),
                        "[initial." + std::string(lag.name) +
                            "] gives both 'like' and concentrations; give one of them");
        return;
      }
      if (!Like(*others[1], lag, concentrations)) return;
      where.fill(r_.At(others[1]->source()));
    } else if (c.count < kComponentCount - 1) {
      // Also reached when the gaps are due to refused values alone; then no message is added, but
      // the lag is still not stored.
      ReportMissingComponents(c, lag.name, at);
      return;
    }
    auto store = [&](int offset, double value, const SourcePosition& pos) {
      r_.Store(r_.states(), *symbols::At(layout::Array::States, lag.state + offset), value, pos);
    };
    // For Q = 500 m3/d the water flow is 500 / 1e-06 = 5e8 g/d, and a concentration of 30 g/m3
    // gives 15000 g/d.
    store(comp::H2O, *flow / kWaterSpecificVolume, flow_at);
    for (int i = comp::S_I; i < kComponentCount; ++i) store(i, concentrations[i] * *flow, where[i]);
  }

  // `like = "AeratedTank"`: the lag holds the stream that tank sends it. The
  // aerated tank sends its sludge withdrawal, whose particulates are the
  // tank's times (1 - PassFraction); the other tanks send their contents.
  bool Like(const toml::node& node, const LagUnit& lag, Concentrations& concentrations) {
    const auto* text = node.as_string();
    const std::string name = std::string(lag.name) + "." + std::string(kLikeKey);
    std::vector<std::string_view> tanks;
    // Collected for the suggestion only. Lags are not in the list, as one lag cannot be like
    // another.
    for (const plant::TankUnit& t : kTanks) tanks.push_back(t.name);
    if (text == nullptr) {
      r_.errors().Add(r_.At(node.source()), Quoted(name) + " must name a tank (a string), not " +
                                                std::string(TypeName(node)));
      return false;
    }
    for (size_t t = 0; t < std::size(kTanks); ++t) {
      if (kTanks[t].name != text->get()) continue;
      if (!tank_read_[t]) return false;  // the tank's own problems are reported
      // Replaces the whole set. The flow is not copied; it comes from the lag's own Q.
      concentrations = tank_concentrations_[t];
      if (kTanks[t].volume_parameter == plant::kNoSlot) {
        // With PassFraction = 0.2 a particulate at 3000 g/m3 in the tank enters the lag at 3000 *
        // 0.8 = 2400. Without a value for the parameter the factor is 1 and the concentrations
        // stay as they are. The loop relies on the particulates filling the end of the component
        // order.
        const double pass =
            DescriptionReader::ValueOf(r_.params(), layout::params::AeratedTank_PassFraction)
                .value_or(0.0);
        for (int i = kFirstParticulate; i < kComponentCount; ++i) concentrations[i] *= 1 - pass;
      }
      return true;
    }
    r_.errors().Add(r_.At(node.source()), Quoted(name) + ": unknown tank " + Quoted(text->get()) +
                                              Suggestion(text->get(), tanks));
    return false;
  }

  DescriptionReader& r_;
  // Indexed like kTanks. An entry may be used only when the same entry of tank_read_ is true.
  std::array<Concentrations, std::size(kTanks)> tank_concentrations_{};
  std::array<bool, std::size(kTanks)> tank_read_{};
};

}  // namespace

// `table` may be null; `section` is then the place at which the missing section is reported.
void ReadInitialContents(DescriptionReader& reader, const toml::table* table,
                         const SourcePosition& section) {
  InitialReader(reader).Read(table, section);
}

}  // namespace nerola::host::detail
