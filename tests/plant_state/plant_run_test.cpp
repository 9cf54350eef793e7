// The closed plant over one simulated day of small explicit Euler steps from
// the default start: the recycle loops close through the lags, the oxygen
// controller holds its set point, and the tank volumes hold.
#include <gtest/gtest.h>

#include <cmath>

#include "plant/layout.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;

TEST(PlantRun, OneDayFromTheDefaultStart) {
  Plant plant;
  plant.LoadDefault();
  // Well below the recycle lags' time constant of 0.001 d.
  constexpr double kStep = 1e-4;
  constexpr int kSteps = 10000;
  for (int n = 0; n < kSteps; ++n) {
    plant.indep[0] = n * kStep;
    plant.Run();
    plant::ComputeOutput(&plant.instance);
    for (int i = 0; i < layout::kStateCount; ++i) plant.states[i] += kStep * plant.derivatives[i];
  }
  plant.indep[0] = kSteps * kStep;
  plant.Run();
  ASSERT_EQ(FirstNonFinite(plant.alg), -1);
  ASSERT_EQ(FirstNonFinite(plant.states), -1);
  EXPECT_TRUE(plant.log.messages.empty());
  EXPECT_NEAR(plant.alg[a::AnaerobicTank_V], AnaerobicStart().volume, 1e-6);
  EXPECT_NEAR(plant.alg[a::AnoxicTank_V], AnoxicStart().volume, 1e-6);
  // The permeate leaves a margin of 0.012 m3/d that overflows: the volume holds.
  EXPECT_NEAR(plant.alg[a::AeratedTank_V], AeratedStart().volume, 1e-3);
  EXPECT_NEAR(plant.alg[a::AeratedTank_OverflowFlow], 0.012, 1e-3);
  EXPECT_NEAR(plant.alg[At(a::AeratedTank_C, comp::S_O)], 2.0, 1e-3);
  const double kla = plant.alg[a::AeratedTank_KLa];
  EXPECT_GT(kla, plant.alg[a::OxygenController_MinOutput]);
  EXPECT_LT(kla, plant.alg[a::OxygenController_MaxOutput]);
  // The recycle lags have caught up with their splitters.
  EXPECT_NEAR(plant.alg[a::InletJunction_Q2], 675.0, 1e-3);
  EXPECT_NEAR(plant.alg[a::AnoxicJunction_Q2], 1350.0, 1e-3);
  // The effluent is treated: little ammonium, most nitrogen as nitrate.
  EXPECT_LT(plant.alg[At(a::Permeate_1_C, comp::S_NH - 1)], 2.0);
  EXPECT_GT(plant.alg[At(a::Permeate_1_C, comp::S_NO - 1)], 1.0);
}

}  // namespace
}  // namespace nerola::testing
