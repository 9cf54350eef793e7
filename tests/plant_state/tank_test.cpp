// Mass balances of the fixed-volume tanks and a tank that holds nothing.
#include "plant/tank.h"

#include <gtest/gtest.h>

#include "plant/layout.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;
namespace p = layout::params;
namespace s = layout::states;
using plant::tanks::kAnaerobic;

// The anaerobic tank alone with given masses, water inflow and conversion 0.
void EvaluateAnaerobic(Plant& plant, double inflow_water) {
  double* alg = plant.alg.data();
  for (int i = 0; i < kComponentCount; ++i) {
    alg[a::AnaerobicTank_Inflow + i] = 0.0;
    alg[a::AnaerobicTank_Conversion + i] = 0.0;
  }
  alg[a::AnaerobicTank_Inflow] = inflow_water;
  plant::EvaluateTankContents<kAnaerobic>(plant.params.data(), plant.states.data(), alg);
  plant::EvaluateTankInflow<kAnaerobic>(plant.params.data(), alg);
  plant::EvaluateFixedTankOutflow<kAnaerobic>(alg);
  plant::EvaluateFixedTankBalance<kAnaerobic>(alg, plant.derivatives.data());
}

class FixedTank : public ::testing::Test {
 protected:
  void SetUp() override {
    plant.LoadDefault();
    for (int i = 0; i < kComponentCount; ++i) plant.states[s::AnaerobicTank_M_Water + i] = 0.0;
  }
  Plant plant;
};

TEST_F(FixedTank, FiftyCubicMetresWithAmmonium) {
  plant.states[s::AnaerobicTank_M_Water] = 5e7;
  plant.states[At(s::AnaerobicTank_M_Water, comp::S_NH)] = 1000.0;
  EvaluateAnaerobic(plant, 1e8);
  EXPECT_DOUBLE_EQ(plant.alg[a::AnaerobicTank_V], 50.0);
  EXPECT_DOUBLE_EQ(plant.alg[At(a::AnaerobicTank_C, comp::H2O)], 1e6);
  EXPECT_DOUBLE_EQ(plant.alg[At(a::AnaerobicTank_C, comp::S_NH)], 20.0);
  EXPECT_DOUBLE_EQ(plant.alg[a::AnaerobicTank_Qin], 100.0);
  EXPECT_DOUBLE_EQ(plant.alg[At(a::AnaerobicTank_Outflow, comp::H2O)], -1e8);
  EXPECT_DOUBLE_EQ(plant.alg[At(a::AnaerobicTank_Outflow, comp::S_NH)], -2000.0);
  EXPECT_EQ(plant.alg[a::AnaerobicTank_InflowCopy], plant.alg[a::AnaerobicTank_Inflow]);
  // Water in equals water out: the volume holds.
  EXPECT_NEAR(plant.derivatives[s::AnaerobicTank_M_Water], 0.0, 1e-6);
  EXPECT_DOUBLE_EQ(plant.derivatives[At(s::AnaerobicTank_M_Water, comp::S_NH)], -2000.0);
}

TEST_F(FixedTank, ZeroInflowLeavesConversionAlone) {
  plant.states[s::AnaerobicTank_M_Water] = 4e7;
  plant.states[At(s::AnaerobicTank_M_Water, comp::X_H)] = 64000.0;
  EvaluateAnaerobic(plant, 0.0);
  for (int i = 0; i < kComponentCount; ++i) {
    EXPECT_EQ(plant.alg[a::AnaerobicTank_Outflow + i], 0.0) << i;
    EXPECT_EQ(plant.derivatives[s::AnaerobicTank_M_Water + i], 0.0) << i;
  }
}

// A tank that holds nothing has volume and concentrations 0, discharges
// nothing, keeps the mass that flows in, and the whole plant stays finite.
TEST(EmptyTank, ZeroVolumeAnywhereInThePlant) {
  struct Case {
    const char* name;
    int mass, volume, conc, inflow, our;
  };
  constexpr Case kCases[] = {
      {"AnaerobicTank", s::AnaerobicTank_M_Water, a::AnaerobicTank_V, a::AnaerobicTank_C,
       a::AnaerobicTank_Inflow, a::AnaerobicTank_OUR},
      {"AnoxicTank", s::AnoxicTank_M_Water, a::AnoxicTank_V, a::AnoxicTank_C, a::AnoxicTank_Inflow,
       a::AnoxicTank_OUR},
      {"AeratedTank", s::AeratedTank_M, a::AeratedTank_V, a::AeratedTank_C, a::AeratedTank_Inflow,
       a::AeratedTank_OUR},
  };
  for (const Case& c : kCases) {
    Plant plant;
    plant.LoadDefault();
    for (int i = 0; i < kComponentCount; ++i) plant.states[c.mass + i] = 0.0;
    plant.Run();
    EXPECT_EQ(FirstNonFinite(plant.alg), -1) << c.name;
    EXPECT_EQ(FirstNonFinite(plant.derivatives), -1) << c.name;
    EXPECT_TRUE(plant.log.messages.empty()) << c.name;
    EXPECT_EQ(plant.alg[c.volume], 0.0) << c.name;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(plant.alg[c.our + k], 0.0) << c.name << " rate " << k;
    for (int i = 0; i < kComponentCount; ++i) {
      EXPECT_EQ(plant.alg[c.conc + i], 0.0) << c.name << " C(" << i << ")";
      // No conversion without volume; the aerated tank at V = 0 is below V_Min,
      // so it too keeps all that flows in.
      EXPECT_EQ(plant.derivatives[c.mass + i], plant.alg[c.inflow + i]) << c.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace nerola::testing
