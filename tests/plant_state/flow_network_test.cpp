// Splitters, membrane flux, the aerated tank's outflow rules, pass fraction,
// pumping energy and the recycle lags.
#include "plant/flow_network.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plant/layout.h"
#include "plant/tank.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;
namespace p = layout::params;
namespace s = layout::states;
using plant::network::kAnoxicSplitter;

// Calls the splitter alone instead of Plant::Run(), so that the inflow and demand set here are
// what it works on.
TEST(Splitter, DividesUnderTheDemand) {
  struct Case {
    const char* what;
    double water, s_nh, demand;  // inflow g/d, g/d, m3/d
    double qset, fraction, qrest;
    double set_water, set_s_nh, rest_water, rest_s_nh;
  };
  // An inflow of 1e8 g/d of water is 100 m3/d. A demand of 30 gives the fraction 30 / 100 = 0.3,
  // and the set outlet takes 0.3 * 2000 = 600 g/d of S_NH, negative because outlets count as
  // leaving. Demand is capped at the inflow but has no lower limit: -10 gives -0.1 and a rest of
  // 110. Without water the fraction is 0, and all the S_NH goes to the rest outlet.
  constexpr Case kCases[] = {
      {"demand 30 of 100", 1e8, 2000, 30, 30, 0.3, 70, -3e7, -600, -7e7, -1400},
      {"demand equal to the inflow", 1e8, 2000, 100, 100, 1, 0, -1e8, -2000, 0, 0},
      {"demand above the inflow", 1e8, 2000, 150, 100, 1, 0, -1e8, -2000, 0, 0},
      {"demand 0", 1e8, 2000, 0, 0, 0, 100, 0, 0, -1e8, -2000},
      {"negative demand passes", 1e8, 2000, -10, -10, -0.1, 110, 1e7, 200, -1.1e8, -2200},
      {"no water inflow", 0, 2000, 30, 0, 0, 0, 0, 0, 0, -2000},
  };
  for (const Case& c : kCases) {
    Plant plant;
    plant.LoadDefault();
    // The energy follows from this accumulated volume and not from the present flow, so it is
    // 0.004 * 10 in every case.
    plant.states[s::AnoxicSplitter_SetVolume] = 10.0;
    for (int i = 0; i < kComponentCount; ++i) plant.alg[kAnoxicSplitter.inflow + i] = 0.0;
    plant.alg[At(kAnoxicSplitter.inflow, comp::H2O)] = c.water;
    plant.alg[At(kAnoxicSplitter.inflow, comp::S_NH)] = c.s_nh;
    plant.alg[kAnoxicSplitter.demand] = c.demand;
    plant::EvaluateSplitter<kAnoxicSplitter>(plant.params.data(), plant.states.data(),
                                             plant.alg.data(), plant.derivatives.data());
    const double* set = plant.alg.data() + kAnoxicSplitter.set_outlet;
    const double* rest = plant.alg.data() + kAnoxicSplitter.rest_outlet;
    EXPECT_NEAR(plant.alg[a::AnoxicSplitter_Qset], c.qset, 1e-9) << c.what;
    EXPECT_NEAR(plant.alg[a::AnoxicSplitter_Fraction], c.fraction, 1e-12) << c.what;
    EXPECT_NEAR(plant.alg[a::AnoxicSplitter_Qrest], c.qrest, 1e-9) << c.what;
    EXPECT_NEAR(set[comp::H2O], c.set_water, 1e-3) << c.what;
    EXPECT_NEAR(set[comp::S_NH], c.set_s_nh, 1e-9) << c.what;
    EXPECT_NEAR(rest[comp::H2O], c.rest_water, 1e-3) << c.what;
    EXPECT_NEAR(rest[comp::S_NH], c.rest_s_nh, 1e-9) << c.what;
    // The state integrates the set flow, so its derivative must be that very value.
    EXPECT_EQ(plant.derivatives[s::AnoxicSplitter_SetVolume], plant.alg[a::AnoxicSplitter_Qset]);
    EXPECT_DOUBLE_EQ(plant.alg[a::AnoxicSplitter_Energy], 0.004 * 10.0) << c.what;
  }
}

// The flux is a weighted mean: (0.5 * 9 + 0 * 1) / (9 + 1) = 0.45, and 1000 m2 turn it into 450
// m3/d. J3 = 7 has weight 0 and must not show.
TEST(Membrane, MeanFluxAndPermeateDemand) {
  Plant plant;
  plant.LoadDefault();
  const double terms[] = {0.5, 9, 0, 1, 7, 0, 3, 1, 0};  // J1 w1 J2 w2 J3 w3 J4 J4' w4
  // Relies on the nine flux and weight slots lying one after another in the order listed above.
  for (int k = 0; k < 9; ++k) plant.alg[a::AeratedTank_J1 + k] = terms[k];
  plant.alg[a::AeratedTank_MembraneArea] = 1000.0;
  plant.Run();
  EXPECT_DOUBLE_EQ(plant.alg[a::AeratedTank_MeanFlux], 0.45);
  EXPECT_DOUBLE_EQ(plant.alg[a::AeratedTank_PermeateDemand], 450.0);
  // The fourth term is the difference of two fluxes.
  plant.alg[a::AeratedTank_w4] = 10.0;
  plant.Run();
  EXPECT_DOUBLE_EQ(plant.alg[a::AeratedTank_MeanFlux], (4.5 + 20.0) / 20.0);
}

// The aerated tank alone: volume, inflow, outflows and balance with no
// conversion, so that the water derivative is the volume change.
class AeratedTank : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each TEST_F, so parameter changes do not carry over to
  // another test. Within one test they last across calls of Evaluate().
  void SetUp() override { plant.LoadDefault(); }

  // Tank at `volume` m3 with the default contents, inflow `qin` m3/d,
  // permeate demand and sludge demand in m3/d.
  void Evaluate(double volume, double qin, double permeate, double sludge,
                bool v_min_at_volume = false) {
    TankContents contents = AeratedStart();
    contents.volume = volume;
    plant.SetTank(s::AeratedTank_M, contents);
    double* alg = plant.alg.data();
    for (int i = 0; i < kComponentCount; ++i) alg[a::AeratedTank_Inflow + i] = 0.0;
    // Streams carry water as a mass flow in g/d, so the volume flow is divided by the specific
    // volume.
    alg[a::AeratedTank_Inflow] = qin / kWaterSpecificVolume;
    // With weight 1 on J1, none on J2 and an area of 1, the permeate demand comes out as
    // `permeate` itself.
    alg[a::AeratedTank_J1] = permeate;
    alg[a::AeratedTank_w1] = 1.0;
    alg[a::AeratedTank_w2] = 0.0;
    alg[a::AeratedTank_MembraneArea] = 1.0;
    alg[a::AeratedTank_SludgeDemand] = sludge;
    // Has to come first: it turns the masses in States into the volume and concentrations that the
    // outflow rules read. Inflow, outflows and balance then follow, each using results of the
    // steps before.
    plant::EvaluateTankContents<plant::tanks::kAerated>(plant.params.data(), plant.states.data(),
                                                        alg);
    // The limits are set to the computed volume and not to the nominal one, because a volume
    // rebuilt from masses may differ in its last bits and the case needs exact equality.
    if (v_min_at_volume) {
      plant.params[p::AeratedTank_V_Min] = plant.params[p::AeratedTank_V_MinOverflow] =
          alg[a::AeratedTank_V];
    }
    plant::EvaluateTankInflow<plant::tanks::kAerated>(plant.params.data(), alg);
    plant::EvaluateAeratedOutflows(plant.params.data(), plant.states.data(), alg,
                                   plant.derivatives.data());
    // Conversion is an input of the balance, so it is cleared to leave only the flows.
    for (int i = 0; i < kComponentCount; ++i) alg[a::AeratedTank_Conversion + i] = 0.0;
    plant::EvaluateVariableTankBalance<plant::tanks::kAerated>(
        alg + a::AeratedTank_Permeate, alg + a::AeratedTank_Sludge, alg + a::AeratedTank_Overflow,
        alg, plant.derivatives.data());
  }
  // Mass change in g/d times m3/g gives m3/d.
  double VolumeChange() const { return plant.derivatives[s::AeratedTank_M] * kWaterSpecificVolume; }

  Plant plant;
};

TEST_F(AeratedTank, OutflowRulesAroundTheMinimumVolume) {
  struct Case {
    const char* what;
    double volume, qin, permeate_demand, sludge_demand;
    bool v_min_at_volume;
    double permeate, sludge, overflow, volume_change;
  };
  // V_Min of the default plant: 76 m3.
  constexpr Case kCases[] = {
      {"excess overflows", 80, 500, 450, 30, false, 450, 30, 20, 0},
      {"deficit draws down", 80, 500, 450, 60, false, 450, 60, 0, -10},
      {"outflows equal the inflow", 80, 500, 470, 30, false, 470, 30, 0, 0},
      {"exactly at V_Min", 76, 500, 450, 30, true, 0, 0, 0, 500},
      {"below V_Min", 70, 500, 450, 30, false, 0, 0, 0, 500},
      {"no outflows at all", 80, 500, 0, 0, false, 0, 0, 500, 0},
  };
  for (const Case& c : kCases) {
    Evaluate(c.volume, c.qin, c.permeate_demand, c.sludge_demand, c.v_min_at_volume);
    EXPECT_NEAR(plant.alg[a::AeratedTank_PermeateFlow], c.permeate, 1e-9) << c.what;
    EXPECT_EQ(plant.alg[a::AeratedTank_PermeateFlowCopy], plant.alg[a::AeratedTank_PermeateFlow]);
    EXPECT_NEAR(plant.alg[a::AeratedTank_SludgeFlow], c.sludge, 1e-9) << c.what;
    EXPECT_NEAR(plant.alg[a::AeratedTank_OverflowFlow], c.overflow, 1e-9) << c.what;
    EXPECT_NEAR(VolumeChange(), c.volume_change, 1e-6) << c.what;
  }
}

// The pass fraction splits the particulates between permeate and sludge; the
// solubles leave both at the tank's concentration; the overflow has no pass
// factor.
TEST_F(AeratedTank, PassFractionAndStreamSolids) {
  // Of the 500 m3/d inflow, 400 leave as permeate and 50 as sludge, so the overflow expected below
  // is also 50. At 0.3 the permeate carries 30 % of the tank's particulate concentration and the
  // sludge 70 %; at 0 the permeate has none.
  for (double pass : {0.0, 0.3}) {
    plant.params[p::AeratedTank_PassFraction] = pass;
    Evaluate(80, 500, 400, 50);
    const double* c = plant.alg.data() + a::AeratedTank_C;
    const double* perm = plant.alg.data() + a::AeratedTank_Permeate;
    const double* sludge = plant.alg.data() + a::AeratedTank_Sludge;
    const double* over = plant.alg.data() + a::AeratedTank_Overflow;
    EXPECT_DOUBLE_EQ(perm[comp::H2O], -400 / kWaterSpecificVolume);
    EXPECT_DOUBLE_EQ(perm[comp::S_NH], -c[comp::S_NH] * 400);
    EXPECT_DOUBLE_EQ(perm[comp::X_H], -c[comp::X_H] * 400 * pass);
    EXPECT_DOUBLE_EQ(sludge[comp::S_NH], -c[comp::S_NH] * 50);
    EXPECT_DOUBLE_EQ(sludge[comp::X_H], -c[comp::X_H] * 50 * (1 - pass));
    EXPECT_DOUBLE_EQ(over[comp::X_H], -c[comp::X_H] * 50);
    EXPECT_DOUBLE_EQ(plant.alg[a::AeratedTank_PermeateTSS], c[comp::X_TSS] * pass);
    EXPECT_DOUBLE_EQ(plant.alg[a::AeratedTank_SludgeTSS], c[comp::X_TSS] * (1 - pass));
  }
  // No flow, no quotient: the stream TSS are 0.
  Evaluate(70, 500, 400, 50);
  // At 70 m3 the tank is below its V_Min of 76, so both flows are 0 although the demands are not.
  EXPECT_EQ(plant.alg[a::AeratedTank_PermeateTSS], 0.0);
  EXPECT_EQ(plant.alg[a::AeratedTank_SludgeTSS], 0.0);
}

// 450 * 30000 / 0.6 is 2.25e7 J/d, and 3.6e6 J make one kWh. The permeate's share is integrated as
// energy, while the sludge's is derived from its withdrawn volume, so the total is 0.008 * 100 + 3
// = 3.8 kWh.
TEST_F(AeratedTank, PumpingEnergy) {
  plant.states[s::AeratedTank_PermeatePumpingEnergy] = 3.0;
  plant.states[s::AeratedTank_WithdrawnVolume] = 100.0;
  Evaluate(80, 500, 450, 30);
  // 450 m3/d at 30000 Pa and efficiency 0.6: 6.25 kWh/d.
  EXPECT_DOUBLE_EQ(plant.derivatives[s::AeratedTank_PermeatePumpingEnergy], 6.25);
  // Only the sludge flow counts here, not the 20 m3/d that overflow.
  EXPECT_EQ(plant.derivatives[s::AeratedTank_WithdrawnVolume], 30.0);
  EXPECT_DOUBLE_EQ(plant.alg[a::AeratedTank_PumpingEnergy], 0.008 * 100.0 + 3.0);
}

// After one time constant the lag has covered 63 % of a step in its inflow.
TEST(RecycleLag, StepResponseAfterOneTimeConstant) {
  using plant::network::kAnoxicRecycleLag;
  Plant plant;
  plant.LoadDefault();
  // A start at 0 and a constant inflow of 1 make the expected state after a time t equal to 1 -
  // exp(-t / tau) for each component.
  for (int i = 0; i < kComponentCount; ++i) {
    plant.states[kAnoxicRecycleLag.state + i] = 0.0;
    plant.alg[kAnoxicRecycleLag.inflow + i] = 1.0;
  }
  // Explicit Euler steps of tau / 500 end at 1 - 0.998^500, about 0.6325 against the exact 0.6321,
  // which is why the tolerance below is 1e-3.
  constexpr int kSteps = 500;
  const double tau = plant.params[kAnoxicRecycleLag.time_constant];
  for (int n = 0; n < kSteps; ++n) {
    plant::EvaluateLagDerivative<kAnoxicRecycleLag>(plant.params.data(), plant.states.data(),
                                                    plant.alg.data(), plant.derivatives.data());
    for (int i = 0; i < kComponentCount; ++i) {
      plant.states[kAnoxicRecycleLag.state + i] +=
          tau / kSteps * plant.derivatives[kAnoxicRecycleLag.state + i];
    }
  }
  for (int i = 0; i < kComponentCount; ++i) {
    EXPECT_NEAR(plant.states[kAnoxicRecycleLag.state + i], 1.0 - std::exp(-1.0), 1e-3);
  }
  plant::EvaluateLagOutflow<kAnoxicRecycleLag>(plant.states.data(), plant.alg.data());
  // The outflow is the stored state with its sign turned, as for other streams that leave a unit.
  EXPECT_EQ(plant.alg[kAnoxicRecycleLag.outflow], -plant.states[kAnoxicRecycleLag.state]);
}

// An outlet block without flow gives zero concentrations and totals.
TEST(OutletBlock, NoFlowGivesZeros) {
  Plant plant;
  plant.LoadDefault();
  // Both timer outputs are cleared so that no waste flow is demanded.
  plant.alg[a::WasteTimer_Output1] = plant.alg[a::WasteTimer_Output2] = 0.0;
  plant.Run();
  EXPECT_EQ(plant.alg[a::Waste_1_Q], 0.0);
  // A quotient 0 / 0 would be NaN, which compares unequal to 0 and so fails here.
  for (int k = 0; k < kComponentCount - 1; ++k) EXPECT_EQ(plant.alg[a::Waste_1_C + k], 0.0);
  // The ten totals lie in consecutive slots from Waste_1_SolubleCOD on.
  for (int t = 0; t < 10; ++t) EXPECT_EQ(plant.alg[a::Waste_1_SolubleCOD + t], 0.0);
}

}  // namespace
}  // namespace nerola::testing
