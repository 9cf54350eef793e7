// One ComputeState writes every computed AlgVars slot and every derivative,
// reads only the kernel's AlgVars slots, and leaves Params, States, PrevVars
// and the kernel slots as they were.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "plant/layout.h"
#include "plant/symbols.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

constexpr uint64_t kSentinelBits = 0x7ff8dead0000beefULL;
const double kSentinel = std::bit_cast<double>(kSentinelBits);

bool IsSentinel(double v) { return std::bit_cast<uint64_t>(v) == kSentinelBits; }

std::vector<bool> KernelSlots() {
  std::vector<bool> kernel(layout::kAlgVarCount, false);
  for (const layout::Range& r : layout::kRanges) {
    if (symbols::IsKernelFilled(r.array, r.filler)) {
      for (int i = r.first; i < r.first + r.count; ++i) kernel[i] = true;
    }
  }
  return kernel;
}

std::string AlgName(int slot) {
  const symbols::Symbol* s = symbols::At(layout::Array::AlgVars, slot);
  return s ? s->name : "?";
}

std::string StateName(int slot) {
  const symbols::Symbol* s = symbols::At(layout::Array::States, slot);
  return s ? s->name : "?";
}

// Fills every non-kernel AlgVars slot and every derivative with `fill`.
void Poison(Plant& plant, double fill) {
  const std::vector<bool> kernel = KernelSlots();
  for (int i = 0; i < layout::kAlgVarCount; ++i) {
    if (!kernel[i]) plant.alg[i] = fill;
  }
  for (double& d : plant.derivatives) d = fill;
}

TEST(ComputeStateCoverage, WritesEveryComputedSlotAndNothingElse) {
  Plant plant;
  plant.LoadDefault();
  plant.indep[0] = 0.3;
  Poison(plant, kSentinel);
  const std::vector<double> params = plant.params, states = plant.states, prev = plant.prev;
  const std::vector<double> before = plant.alg;
  const std::vector<bool> kernel = KernelSlots();

  plant.Run();

  int kernel_count = 0;
  for (int i = 0; i < layout::kAlgVarCount; ++i) {
    if (kernel[i]) {
      ++kernel_count;
      EXPECT_EQ(std::bit_cast<uint64_t>(plant.alg[i]), std::bit_cast<uint64_t>(before[i]))
          << "kernel slot written: AlgVars[" << i << "] " << AlgName(i);
    } else {
      EXPECT_FALSE(IsSentinel(plant.alg[i])) << "not written: AlgVars[" << i << "] " << AlgName(i);
    }
  }
  EXPECT_EQ(kernel_count, layout::kKernelSlotCount);
  for (int i = 0; i < layout::kStateCount; ++i) {
    EXPECT_FALSE(IsSentinel(plant.derivatives[i]))
        << "not written: Derivatives[" << i << "] " << StateName(i);
  }
  EXPECT_EQ(plant.params, params);
  EXPECT_EQ(plant.states, states);
  EXPECT_EQ(plant.prev, prev);
}

// Whatever the computed slots held before the call, the results are the same
// bit for bit: no equation reads a computed slot before this pass wrote it.
TEST(ComputeStateCoverage, ResultsDoNotDependOnPreviousContents) {
  Plant a, b;
  a.LoadDefault();
  b.LoadDefault();
  a.indep[0] = b.indep[0] = 1.1;
  Poison(a, kSentinel);
  Poison(b, -1.0e300);
  a.Run();
  b.Run();
  for (int i = 0; i < layout::kAlgVarCount; ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(a.alg[i]), std::bit_cast<uint64_t>(b.alg[i]))
        << "AlgVars[" << i << "] " << AlgName(i);
  }
  for (int i = 0; i < layout::kStateCount; ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(a.derivatives[i]), std::bit_cast<uint64_t>(b.derivatives[i]))
        << "Derivatives[" << i << "] " << StateName(i);
  }
}

// At the default operating point everything is finite, nothing is reported,
// and the water of the three tanks balances: the fixed tanks pass what comes
// in, the aerated tank spills the small margin left by permeate and sludge.
TEST(ComputeStateCoverage, DefaultPointIsFiniteQuietAndHoldsTheVolumes) {
  namespace a = layout::alg;
  namespace s = layout::states;
  Plant plant;
  plant.LoadDefault();
  plant.Run();
  EXPECT_EQ(FirstNonFinite(plant.alg), -1);
  EXPECT_EQ(FirstNonFinite(plant.derivatives), -1);
  EXPECT_TRUE(plant.log.messages.empty());

  constexpr double kTolerance = 1e-9;
  EXPECT_NEAR(plant.alg[a::AnaerobicTank_Qin], 1125.0, kTolerance);  // influent + anoxic recycle
  EXPECT_NEAR(plant.alg[a::AnoxicTank_Qin], 2475.0, kTolerance);     // + sludge recycle
  EXPECT_NEAR(plant.alg[a::AeratedTank_Qin], 1800.0, kTolerance);    // - anoxic recycle
  EXPECT_NEAR(plant.alg[a::AeratedTank_PermeateFlow], 0.4111 * 9.0 / 10.0 * 1200.0, kTolerance);
  EXPECT_NEAR(plant.alg[a::AeratedTank_OverflowFlow], 0.012, 1e-9);
  for (int water : {s::AnaerobicTank_M_Water, s::AnoxicTank_M_Water, s::AeratedTank_M}) {
    EXPECT_NEAR(plant.derivatives[water] * kWaterSpecificVolume, 0.0, 1e-9) << StateName(water);
  }
  EXPECT_DOUBLE_EQ(plant.alg[a::SludgeSplitter_Demand], 6.0);
  EXPECT_DOUBLE_EQ(plant.alg[a::Waste_1_Flow], 6.0);
  EXPECT_DOUBLE_EQ(plant.alg[a::Permeate_1_Flow], plant.alg[a::AeratedTank_PermeateFlow]);
  EXPECT_DOUBLE_EQ(plant.alg[a::Plant_Time], 0.0);
}

}  // namespace
}  // namespace nerola::testing
