// The integrator's absolute tolerance per state, in the units a user thinks
// in: a concentration floor (g/m3; mol/m3 for alkalinity) times the water
// volume of a tank, or times the water flow of a recycle lag (whose states
// are flows); for every other state a share of its starting magnitude.
#ifndef NEROLA_HOST_SIMULATION_TOLERANCES_H
#define NEROLA_HOST_SIMULATION_TOLERANCES_H

#include <cstdint>
#include <span>
#include <vector>

#include "host/settings/run_settings.h"

namespace nerola::host {

// For the plant's states `y0` at the start of a run.
std::vector<double> AbsoluteTolerances(std::span<const double> y0, const SolverSettings& settings);

// The states that hold amounts and cannot be negative: the tanks' masses and
// the lags' flow vectors (one flag per state).
std::vector<std::uint8_t> ContentStates(std::size_t state_count);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_TOLERANCES_H
