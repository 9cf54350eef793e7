/*
 * Maps one design quantity to the symbols or description place it sets, through a constant table.
 * Its rows view the member arrays defined before it, and the listing and the lookup both refer
 * into that table, so results stay valid without being copied or freed.
 */
#include "plant/design_names.h"

namespace nerola::symbols {
namespace {

constexpr std::string_view kTemperature[] = {"AnaerobicTank.T_Kernel", "AnoxicTank.T_Kernel",
                                             "AeratedTank.T_Kernel"};
// ComputeInitial also derives the starting water mass from this volume.
constexpr std::string_view kAnaerobicVolume[] = {"AnaerobicTank.Vol"};
constexpr std::string_view kAnoxicVolume[] = {"AnoxicTank.Vol"};
// The "initial." prefix makes IsDescriptionPlace true, so this is not looked up as a symbol.
constexpr std::string_view kAeratedVolume[] = {"initial.AeratedTank.V"};
// Names the plant-level parameter because ComputeInitial copies it over the tank's V_Min and
// V_MinOverflow, losing values set there.
constexpr std::string_view kAeratedMinVolume[] = {"V_Min_Aerated"};
constexpr std::string_view kWasteFlow[] = {"WasteTimer.Output1", "WasteTimer.Output2"};
constexpr std::string_view kAerationEfficiency[] = {"AnaerobicTank.AerationEfficiency",
                                                    "AnoxicTank.AerationEfficiency",
                                                    "AeratedTank.AerationEfficiency"};
constexpr std::string_view kMixingIntensity[] = {
    "AnaerobicTank.MixingIntensity", "AnoxicTank.MixingIntensity", "AeratedTank.MixingIntensity"};

constexpr DesignName kDesignNames[] = {
    {"Temperature", "degC", "the temperature of all three tanks", kTemperature},
    {"AnaerobicTank.Volume", "m3", "the anaerobic tank's volume (it is always full)",
     kAnaerobicVolume},
    {"AnoxicTank.Volume", "m3", "the anoxic tank's volume (it is always full)", kAnoxicVolume},
    {"AeratedTank.Volume", "m3",
     "the aerated tank's volume at the start; it then follows its flows, above its minimum",
     kAeratedVolume},
    {"AeratedTank.MinVolume", "m3", "the aerated tank's minimum volume, at which its outflows stop",
     kAeratedMinVolume},
    {"WasteFlow", "m3/d", "the waste sludge flow, in both phases of the waste cycle", kWasteFlow},
    {"AerationEfficiency", "g O2/kWh", "the aeration efficiency of all three tanks",
     kAerationEfficiency},
    {"MixingIntensity", "kWh/(m3 d)", "the mixing intensity of all three tanks", kMixingIntensity},
};

}  // namespace

std::span<const DesignName> DesignNames() { return kDesignNames; }

const DesignName* FindDesignName(std::string_view name) {
  for (const DesignName& d : kDesignNames) {
    // The match is exact and case-sensitive: "temperature" misses "Temperature" and ends in null.
    if (d.name == name) return &d;
  }
  return nullptr;
}

}  // namespace nerola::symbols
