#include "host/simulation/tolerances.h"

#include <algorithm>
#include <cmath>

#include "plant/units.h"

namespace nerola::host {
namespace {
// A state's magnitude counts as at least this in the relative rule, so
// states that start at 0 are still resolved.
constexpr double kMinMagnitude = 1.0;
}  // namespace

std::vector<double> AbsoluteTolerances(std::span<const double> y0, const SolverSettings& settings) {
  std::vector<double> atol(y0.size());
  for (std::size_t i = 0; i < y0.size(); ++i) {
    atol[i] = settings.absolute_tolerance * std::max(std::fabs(y0[i]), kMinMagnitude);
  }
  // Contents: the component floors times the water the unit holds (m3) or
  // passes on (m3/d). Water itself keeps the relative rule.
  auto floors = [&](int first, double water) {
    for (int c = comp::H2O + 1; c < kComponentCount; ++c) {
      // A unit without water (an idle lag) keeps the relative rule: a zero
      // tolerance on a zero state has no error weight.
      const double floor = settings.FloorOf(c) * water;
      if (floor > 0) atol[first + c] = floor;
    }
  };
  for (const plant::TankUnit& tank : plant::units::kTanks) {
    floors(tank.contents.mass, y0[tank.contents.mass + comp::H2O] * kWaterSpecificVolume);
  }
  for (const plant::units::LagUnit& lag : plant::units::kLags) {
    floors(lag.state, y0[lag.state + comp::H2O] * kWaterSpecificVolume);
  }
  return atol;
}

std::vector<std::uint8_t> ContentStates(std::size_t state_count) {
  std::vector<std::uint8_t> contents(state_count, 0);
  for (const plant::TankUnit& tank : plant::units::kTanks) {
    for (int c = 0; c < kComponentCount; ++c) contents[tank.contents.mass + c] = 1;
  }
  for (const plant::units::LagUnit& lag : plant::units::kLags) {
    for (int c = 0; c < kComponentCount; ++c) contents[lag.state + c] = 1;
  }
  return contents;
}

}  // namespace nerola::host
