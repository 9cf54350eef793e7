// Slot table of the stand-alone influent model: every array position it uses,
// written once here.
#ifndef NEROLA_BOUNDARY_FEED_SLOTS_H
#define NEROLA_BOUNDARY_FEED_SLOTS_H

#include "frame/model_library.h"
#include "plant/components.h"

namespace nerola::boundary::feed {

// Params: only the specific volume of water is read; 1..19 are carried.
namespace params {
enum : int { SpecificVolumeWater = 0, kCount = 20 };
}  // namespace params

// InputVars: the volume flow Q (m3/d) at 0, then the concentration (g/m3) of
// component k at k.
namespace inputs {
enum : int { Q = comp::H2O, FirstConcentration = comp::S_I, kCount = kComponentCount };
}  // namespace inputs

// AlgVars: a copy of InputVars, element for element.
namespace alg {
enum : int { Q = 0, FirstConcentration = 1, kCount = kComponentCount };
}  // namespace alg

// OutputVars: the mass flow (g/d) of component k leaving the influent, at k;
// negative, because the matter leaves.
namespace outputs {
enum : int { Water = comp::H2O, FirstComponent = comp::S_I, kCount = kComponentCount };
}  // namespace outputs

inline constexpr frame::ArrayCounts kCounts = {
    params::kCount, 1, inputs::kCount, outputs::kCount, alg::kCount, 0, 0, 0, 0, 0, 0};

}  // namespace nerola::boundary::feed

#endif  // NEROLA_BOUNDARY_FEED_SLOTS_H
