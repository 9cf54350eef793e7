// The influent library, loaded and called through its record.
#include <gtest/gtest.h>

#include <cmath>

#include "boundary/feed_slots.h"
#include "plant/components.h"
#include "tests/frame/loaded_library.h"

namespace nerola::testing {
namespace {

namespace feed = boundary::feed;

// Positions the kernel relies on.
static_assert(feed::params::SpecificVolumeWater == 0 && feed::inputs::Q == 0);
static_assert(feed::outputs::Water == 0 && feed::alg::Q == 0 && feed::alg::FirstConcentration == 1);

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ModelLibraryExports& lib = LoadModelLibrary("_Feed_Town_1_");
    ASSERT_EQ(lib.error, "");
    record_ = CreateRecord(lib);
    ASSERT_NE(record_, nullptr);
    // Whatever the kernel loads; ComputeInitial must replace it.
    record_->Params[feed::params::SpecificVolumeWater] = 0.5;
    ASSERT_EQ(record_->ComputeInitial(record_.get()), 0);
  }

  // Q and one concentration per component (c_k = 10 k g/m3), then ComputeState.
  void Run(double q) {
    in()[feed::inputs::Q] = q;
    for (int k = comp::S_I; k < kComponentCount; ++k) in()[k] = 10.0 * k;
    ASSERT_EQ(record_->ComputeState(record_.get()), 0);
  }

  double* in() { return record_->InputVars; }
  double* out() { return record_->OutputVars; }
  Record record_;
};

TEST_F(FeedTest, ComputeInitialSetsTheSpecificVolumeOfWater) {
  EXPECT_EQ(record_->Params[feed::params::SpecificVolumeWater], kWaterSpecificVolume);
}

TEST_F(FeedTest, FlowAndConcentrationsBecomeLeavingMassFlows) {
  in()[feed::inputs::Q] = 100.0;
  in()[comp::S_F] = 50.0;
  ASSERT_EQ(record_->ComputeState(record_.get()), 0);
  EXPECT_DOUBLE_EQ(out()[feed::outputs::Water], -1.0e8);
  EXPECT_DOUBLE_EQ(out()[comp::S_F], -5000.0);
  EXPECT_EQ(out()[comp::S_A], 0.0);
}

// Every component lands at its own index, and AlgVars carries the inputs.
TEST_F(FeedTest, EveryComponentGoesToItsOwnSlot) {
  Run(3.0);
  for (int k = comp::S_I; k < kComponentCount; ++k) {
    SCOPED_TRACE(kComponentNames[k]);
    EXPECT_EQ(record_->AlgVars[k], 10.0 * k);
    EXPECT_EQ(out()[k], -(10.0 * k) * 3.0);
  }
  EXPECT_EQ(record_->AlgVars[feed::alg::Q], 3.0);
}

// The water flow is the quotient -Q / v_w, which differs from -Q * 1e6 in the
// last bit for this Q.
TEST_F(FeedTest, WaterFlowIsFormedAsAQuotient) {
  constexpr double kQ = 0.1;
  constexpr double kGramsPerCubicMetre = 1e6;
  ASSERT_NE(-kQ / kWaterSpecificVolume, -kQ * kGramsPerCubicMetre);
  Run(kQ);
  EXPECT_EQ(out()[feed::outputs::Water], -kQ / kWaterSpecificVolume);
}

TEST_F(FeedTest, SignOfTheFlowCarriesThroughUnclipped) {
  struct Case {
    double q;
    double sign;  // of every output
  };
  for (const Case c : {Case{0.0, 0.0}, Case{-20.0, 1.0}, Case{20.0, -1.0}}) {
    SCOPED_TRACE(c.q);
    Run(c.q);
    for (int k = 0; k < kComponentCount; ++k) {
      SCOPED_TRACE(kComponentNames[k]);
      if (c.sign == 0.0) {
        EXPECT_EQ(out()[k], 0.0);
      } else {
        EXPECT_EQ(std::copysign(1.0, out()[k]), c.sign);
      }
    }
  }
}

TEST_F(FeedTest, OutputAndFinalLeaveTheOutputsAlone) {
  Run(7.0);
  const double water = out()[feed::outputs::Water];
  in()[feed::inputs::Q] = 99.0;
  EXPECT_EQ(record_->ComputeOutput(record_.get()), 0);
  EXPECT_EQ(record_->ComputeFinal(record_.get()), 0);
  EXPECT_EQ(out()[feed::outputs::Water], water);
}

}  // namespace
}  // namespace nerola::testing
