// The four running counters, in a program of their own so that the first
// calls really are the first since load.
#include <gtest/gtest.h>

#include "plant/entry_points.h"
#include "runtime/registries.h"

namespace nerola::runtime {
namespace {

TEST(CountersTest, StartAtZeroAdvanceIndependentlyAndSurviveComputeFinal) {
  EXPECT_EQ(NextMatrixNumber(), 0);
  EXPECT_EQ(NextMatrixNumber(), 1);
  EXPECT_EQ(NextBufferNumber(), 0);
  EXPECT_EQ(NextMarkovNumber(), 0);
  EXPECT_EQ(NextRandNumber(), 0);
  EXPECT_EQ(NextRandNumber(), 1);
  EXPECT_EQ(NextRandNumber(), 2);
  // The counters are no registry: neither a stream nor ComputeFinal moves them.
  GetRand(9);
  EXPECT_EQ(plant::ComputeFinal(nullptr), 0);
  EXPECT_EQ(NextMatrixNumber(), 2);
  EXPECT_EQ(NextBufferNumber(), 1);
  EXPECT_EQ(NextMarkovNumber(), 1);
  EXPECT_EQ(NextRandNumber(), 3);
}

}  // namespace
}  // namespace nerola::runtime
