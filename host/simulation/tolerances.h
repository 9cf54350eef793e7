// The integrator's absolute tolerance per state, in the units a user thinks
// in: a concentration floor (g/m3; mol/m3 for alkalinity) times the water
// volume of a tank, or times the water flow of a recycle lag (whose states
// are flows); for every other state a share of its starting magnitude.
#ifndef NEROLA_HOST_SIMULATION_TOLERANCES_H
#define NEROLA_HOST_SIMULATION_TOLERANCES_H

#include <span>
#include <vector>

#include "host/common/run_settings.h"

namespace nerola::host {

// For the plant's states `y0` at the start of a run.
std::vector<double> AbsoluteTolerances(std::span<const double> y0, const SolverSettings& settings);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_TOLERANCES_H
