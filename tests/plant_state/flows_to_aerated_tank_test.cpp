// The flows up to the aerated tank run alone (as the host's level control
// runs them) give what the whole evaluation gives: they read nothing that
// the evaluation writes after them.
#include "plant/flows_to_aerated_tank.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <vector>

#include "plant/layout.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;

// The state moved away from the default operating point, every component
// of every tank and lag by its own factor, and the anoxic recycle's demand
// with it.
void Move(Plant& plant) {
  for (int i = 0; i < layout::kStateCount; ++i) plant.states[i] *= 1.0 + 0.01 * (i % 7 + 1);
  plant.alg[a::AnoxicSplitter_Demand] *= 0.8;
}

TEST(FlowsToAeratedTank, AloneGiveWhatTheWholeEvaluationGives) {
  // Evaluated at the moved state: the reference.
  Plant whole;
  whole.LoadDefault();
  Move(whole);
  whole.Run();

  // Evaluated at the default state first, so every slot holds that state's
  // values, then only the flows at the moved state: a slot they read that
  // the evaluation writes after them would still hold the old value.
  Plant alone;
  alone.LoadDefault();
  alone.Run();
  const std::vector<double> before = alone.alg;
  Move(alone);
  std::vector<double> derivatives(layout::kStateCount, 0.0);
  plant::EvaluateFlowsToAeratedTank(alone.params.data(), alone.states.data(), alone.alg.data(),
                                    derivatives.data());

  for (int slot : {a::AeratedTank_Qin, a::AeratedTank_V, a::AnoxicSplitter_Qset,
                   a::AnaerobicTank_Qin, a::AnoxicTank_Qin}) {
    EXPECT_NE(alone.alg[slot], before[slot]) << "the move does not reach slot " << slot;
    EXPECT_EQ(alone.alg[slot], whole.alg[slot]) << "slot " << slot;
  }
  for (int k = 0; k < kComponentCount; ++k) {
    EXPECT_EQ(alone.alg[a::AeratedTank_Inflow + k], whole.alg[a::AeratedTank_Inflow + k]) << k;
    EXPECT_EQ(alone.alg[a::AeratedTank_C + k], whole.alg[a::AeratedTank_C + k]) << k;
  }
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The water-only flows give the aerated tank's volume and inflow to the bit
// (a zero's sign included; where doubles are computed in double) and write
// nothing else, at states that take each branch of the formulas on the way:
// a demand the splitter meets, one beyond what arrives (the rest outlet
// carries nothing), and an empty tank upstream (its concentrations guarded
// to zero).
TEST(FlowsToAeratedTank, WaterAloneGivesTheVolumeAndInflowOfTheWholeEvaluation) {
  struct Case {
    const char* name;
    std::function<void(Plant&)> move;
  };
  const Case cases[] = {
      {"moved", Move},
      {"demand beyond the inflow",
       [](Plant& plant) {
         Move(plant);
         plant.alg[a::AnoxicSplitter_Demand] *= 1e3;
       }},
      {"empty anaerobic tank",
       [](Plant& plant) {
         Move(plant);
         for (int k = 0; k < kComponentCount; ++k) {
           plant.states[layout::states::AnaerobicTank_M_Water + k] = 0.0;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plant whole;
    whole.LoadDefault();
    c.move(whole);
    whole.Run();

    // As above: every slot first holds the default state's values.
    Plant alone;
    alone.LoadDefault();
    alone.Run();
    const std::vector<double> before = alone.alg;
    c.move(alone);
    const std::vector<double> moved = alone.alg;  // the move's inputs included
    plant::EvaluateWaterToAeratedTank(alone.params.data(), alone.states.data(), alone.alg.data());

    for (int slot : {a::AeratedTank_Qin, a::AeratedTank_V}) {
      EXPECT_NE(alone.alg[slot], before[slot]) << "the move does not reach slot " << slot;
      if (FLT_EVAL_METHOD == 0) {
        EXPECT_EQ(Bits(alone.alg[slot]), Bits(whole.alg[slot])) << "slot " << slot;
      } else {
        // x87 arithmetic (the i386 Linux build) keeps wider intermediates,
        // here in registers where the whole evaluation stores them: a few
        // ulps apart. The host, their one user, computes in double.
        EXPECT_DOUBLE_EQ(alone.alg[slot], whole.alg[slot]) << "slot " << slot;
      }
    }
    for (int slot = 0; slot < layout::kAlgVarCount; ++slot) {
      if (slot == a::AeratedTank_Qin || slot == a::AeratedTank_V) continue;
      EXPECT_EQ(Bits(alone.alg[slot]), Bits(moved[slot])) << "writes slot " << slot;
    }
  }
}

}  // namespace
}  // namespace nerola::testing
