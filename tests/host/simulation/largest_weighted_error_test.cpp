// The state that limits a step, found in two passes (the largest value two
// states at a time, then its first state), is the one a single pass over
// the states finds: ties to the first, NaN and signs as a comparison takes
// them, odd lengths, the largest in the last state.
#include "host/simulation/largest_weighted_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace nerola::host {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One comparison per state, in order: the statistic's definition.
int OneByOne(const std::vector<double>& w, const std::vector<double>& e) {
  int largest = -1;
  double largest_error = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double weighted = std::fabs(w[i] * e[i]);
    if (weighted > largest_error) {
      largest_error = weighted;
      largest = static_cast<int>(i);
    }
  }
  return largest;
}

TEST(LargestWeightedError, IsTheStateOnePassFinds) {
  struct Case {
    const char* name;
    std::vector<double> w, e;
    int expected;
  };
  const Case cases[] = {
      {"empty", {}, {}, -1},
      {"all zero", {1, 1, 1}, {0, -0.0, 0}, -1},
      {"one state", {2}, {-3}, 0},
      {"the last of an odd count", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, 4},
      {"the last of an even count", {1, 1, 1, 1}, {1, 2, 3, 4}, 3},
      {"ties to the first", {1, 2, 1, 2, 1}, {2, 1, 2, 1, 2}, 0},
      {"ties across the pairs", {1, 1, 1, 1}, {0, 3, 3, 1}, 1},
      {"negative products by magnitude", {-1, 1, 1}, {5, -6, 2}, 1},
      {"NaN passed over", {1, 1, 1, 1}, {kNaN, 1, kNaN, 0.5}, 1},
      {"only NaN", {kNaN, 1}, {1, kNaN}, -1},
      {"infinite", {1, 1, 1}, {1, -kInf, kInf}, 1},
      {"subnormal only", {1e-300, 1}, {1e-20, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OneByOne(c.w, c.e), c.expected) << "the table's expectation";
    EXPECT_EQ(LargestWeightedError(c.w, c.e), c.expected);
  }
  // Many random weights and errors of a run's size and around it.
  std::mt19937_64 random(20240104);
  std::uniform_real_distribution<double> exponent(-30.0, 3.0);
  for (std::size_t n = 100; n < 116; ++n) {
    std::vector<double> w(n), e(n);
    for (int trial = 0; trial < 50; ++trial) {
      for (std::size_t i = 0; i < n; ++i) {
        w[i] = std::pow(10.0, exponent(random));
        e[i] = (i % 3 == 0 ? -1.0 : 1.0) * std::pow(10.0, exponent(random));
      }
      EXPECT_EQ(LargestWeightedError(w, e), OneByOne(w, e)) << "n = " << n;
    }
  }
}

}  // namespace
}  // namespace nerola::host
