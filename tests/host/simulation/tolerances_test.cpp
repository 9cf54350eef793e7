// The absolute tolerances: concentration floors times the water a unit holds
// or passes on, the relative rule for everything else.
#include "host/simulation/tolerances.h"

#include <gtest/gtest.h>

#include <vector>

#include "plant/layout.h"
#include "plant/units.h"

namespace nerola::host {
namespace {

namespace states = layout::states;

TEST(Tolerances, FloorsScaleWithTheWaterOfEachUnit) {
  std::vector<double> y0(layout::kStateCount, 0.0);
  const plant::TankUnit& anoxic = plant::units::kTanks[1];
  const plant::units::LagUnit& sludge = plant::units::kLags[1];
  y0[anoxic.contents.mass + comp::H2O] = 40e6;  // 40 m3
  y0[anoxic.contents.mass + comp::X_H] = 1e5;   // g
  y0[sludge.state + comp::H2O] = 900e6;         // 900 m3/d
  y0[states::OxygenController_Integral] = -250;
  SolverSettings s;
  s.concentration_floor = 1e-4;
  s.component_floors[comp::S_ALK] = 1e-6;
  s.absolute_tolerance = 1e-6;
  const std::vector<double> atol = AbsoluteTolerances(y0, s);

  struct Case {
    int state;
    double expected;
  };
  const Case cases[] = {
      {anoxic.contents.mass + comp::X_H, 1e-4 * 40},      // a floor, not the mass's share
      {anoxic.contents.mass + comp::S_ALK, 1e-6 * 40},    // its own floor
      {anoxic.contents.mass + comp::H2O, 1e-6 * 40e6},    // water: relative
      {sludge.state + comp::S_NH, 1e-4 * 900},            // a lag: times its water flow
      {plant::units::kLags[0].state + comp::S_NH, 1e-6},  // a lag without water: relative
      {states::OxygenController_Integral, 1e-6 * 250},    // other states: relative
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(atol[c.state], c.expected) << "state " << c.state;
  }
}

}  // namespace
}  // namespace nerola::host
