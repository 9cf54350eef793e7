// The plant's tanks, recycle lags and energy counters as tables, for every
// reader that goes over all of them (the host's initial state, mass balances
// and energy sum, the tests). Each entry names its unit and takes its slots
// from the units' own slot structs; the checks below tie every entry to the
// layout, so a slot that belongs to another unit does not compile.
#ifndef NEROLA_PLANT_UNITS_H
#define NEROLA_PLANT_UNITS_H

#include <string_view>

#include "plant/biology.h"
#include "plant/components.h"
#include "plant/layout.h"
#include "plant/tank.h"

namespace nerola::plant {

struct TankUnit {
  std::string_view name;  // the unit's name in the symbol table
  TankSlots contents;     // masses (20, water first), V, C, flows
  BiologySlots biology;   // kinetics, matrix, switches, conversion, energies
  int rate;               // AlgVars: Rate(0..21), one per process
  int volume_parameter;   // Params: Vol of a fixed-volume tank; kNoSlot where V varies
};

namespace units {
namespace p = layout::params;
namespace a = layout::alg;
namespace s = layout::states;

inline constexpr TankUnit kTanks[] = {
    {"AnaerobicTank", tanks::kAnaerobic, tanks::kAnaerobicBiology, a::AnaerobicTank_Rate,
     p::AnaerobicTank_Vol},
    {"AnoxicTank", tanks::kAnoxic, tanks::kAnoxicBiology, a::AnoxicTank_Rate, p::AnoxicTank_Vol},
    {"AeratedTank", tanks::kAerated, tanks::kAeratedBiology, a::AeratedTank_Rate, kNoSlot},
};

struct LagUnit {
  std::string_view name;
  int state;          // States: the lagged flow vector (20, water first), g/d
  int outflow;        // AlgVars: what the lag passes on, g/d
  int time_constant;  // Params: tau, d
};

inline constexpr LagUnit kLags[] = {
    {"AnoxicRecycleLag", s::AnoxicRecycleLag_State, a::AnoxicRecycleLag_Outflow,
     p::AnoxicRecycleLag_TimeConstant},
    {"SludgeRecycleLag", s::SludgeRecycleLag_State, a::SludgeRecycleLag_Outflow,
     p::SludgeRecycleLag_TimeConstant},
};

// The energies the plant integrates, kWh: aeration and mixing of the three
// tanks, the permeate and sludge pumping, the two set-outlet pumps. A total
// sums them in this order, which fixes its rounding.
inline constexpr int kEnergySlots[] = {
    a::AnaerobicTank_AerationEnergy, a::AnaerobicTank_MixingEnergy, a::AnoxicTank_AerationEnergy,
    a::AnoxicTank_MixingEnergy,      a::AeratedTank_AerationEnergy, a::AeratedTank_MixingEnergy,
    a::AeratedTank_PumpingEnergy,    a::SludgeSplitter_Energy,      a::AnoxicSplitter_Energy};

}  // namespace units

namespace units::detail {

// The position in kRanges of the range that holds a slot, or -1. (An index,
// not a pointer: compared with null, a pointer into the table is no constant
// expression for GCC under the undefined-behaviour sanitizer.)
constexpr int RangeAt(layout::Array array, int index) {
  for (int k = 0; k < static_cast<int>(std::size(layout::kRanges)); ++k) {
    const layout::Range& r = layout::kRanges[k];
    if (r.array == array && index >= r.first && index < r.first + r.count) return k;
  }
  return -1;
}

// Slots first .. first + count - 1 all belong to ranges of `unit`.
constexpr bool Owns(std::string_view unit, layout::Array array, int first, int count = 1) {
  for (int i = first; i < first + count; ++i) {
    const int k = RangeAt(array, i);
    if (k < 0 || unit != layout::kRanges[k].unit) return false;
  }
  return true;
}

// A whole range of `count` slots starts at `first`.
constexpr bool IsRange(layout::Array array, int first, int count) {
  const int k = RangeAt(array, first);
  return k >= 0 && layout::kRanges[k].first == first && layout::kRanges[k].count == count;
}

constexpr bool TanksMatchLayout() {
  using layout::Array;
  for (const TankUnit& t : kTanks) {
    const std::string_view n = t.name;
    const bool fixed_volume = t.volume_parameter != kNoSlot;
    if (!Owns(n, Array::States, t.contents.mass, kComponentCount) ||
        !Owns(n, Array::AlgVars, t.contents.volume) ||
        !IsRange(Array::AlgVars, t.contents.conc, kComponentCount) ||
        !Owns(n, Array::AlgVars, t.contents.conc) ||
        !IsRange(Array::AlgVars, t.contents.conversion, kComponentCount) ||
        !Owns(n, Array::AlgVars, t.contents.conversion) ||
        t.biology.conversion != t.contents.conversion || t.biology.volume != t.contents.volume ||
        t.biology.conc != t.contents.conc ||
        !IsRange(Array::AlgVars, t.rate, layout::kProcessCount) ||
        !Owns(n, Array::AlgVars, t.rate) || t.rate != t.biology.head + bio::kRate ||
        !Owns(n, Array::Params, t.biology.kinetics) || !Owns(n, Array::Params, t.biology.stoich) ||
        (fixed_volume && !Owns(n, Array::Params, t.volume_parameter)) ||
        fixed_volume != (t.contents.outflow != kNoSlot)) {
      return false;
    }
  }
  return true;
}

constexpr bool LagsMatchLayout() {
  using layout::Array;
  for (const LagUnit& l : kLags) {
    if (!IsRange(Array::States, l.state, kComponentCount) ||
        !Owns(l.name, Array::States, l.state) ||
        !IsRange(Array::AlgVars, l.outflow, kComponentCount) ||
        !Owns(l.name, Array::AlgVars, l.outflow) || !Owns(l.name, Array::Params, l.time_constant)) {
      return false;
    }
  }
  return true;
}

// The list holds every energy counter of AlgVars (unit kWh) exactly once.
constexpr bool EnergySlotsComplete() {
  int counters = 0;
  for (const layout::Range& r : layout::kRanges) {
    if (r.array != layout::Array::AlgVars || std::string_view(r.unit_of_measure) != "kWh") continue;
    ++counters;
    int listed = 0;
    for (int slot : kEnergySlots) listed += slot == r.first ? 1 : 0;
    if (listed != 1 || r.count != 1) return false;
  }
  return counters == static_cast<int>(std::size(kEnergySlots));
}

static_assert(TanksMatchLayout(), "units.h: a tank's slot belongs to another unit");
static_assert(LagsMatchLayout(), "units.h: a lag's slot belongs to another unit");
static_assert(EnergySlotsComplete(), "units.h: the energy list misses or repeats a counter");

}  // namespace units::detail

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_UNITS_H
