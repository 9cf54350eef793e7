// The criteria of a quantity over a window, checked against values worked
// out by hand for small piecewise-linear series, the window's edges falling
// on samples, inside pieces and outside the series.
#include "host/common/time_criteria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nerola::host::time_criteria {
namespace {

constexpr double kExact = 1e-12;

// 0 → 2 → 2 → 4 → 0 at days 0..4.
const std::vector<double> kTimes = {0, 1, 2, 3, 4};
const std::vector<double> kValues = {0, 2, 2, 4, 0};
const Series kSeries{kTimes, kValues};

TEST(TimeCriteria, AverageMaximumAndPercentileOverWindows) {
  struct Case {
    Window window;
    double average, maximum, median, p90;
  };
  const Case cases[] = {
      // Pieces 1→2 (0.5 d), 2 (1 d), 2→4 (1 d), 4→2 (0.5 d): ∫ = 7.25 over 3 d.
      // Time at or below v: 1.5 d at v = 2 (the flat piece), then 0.75 d per
      // unit of v, so 90 % (2.7 d) at v = 3.6.
      {{0.5, 3.5}, 7.25 / 3, 4, 2, 3.6},
      // The whole series: ∫ = 1 + 2 + 3 + 2 = 8 over 4 d. At or below v = 2:
      // 1 + 1 + 0 + 0.5 = 2.5 d, above 2 the rate is 0.5 + 0.25 d per unit: 90 %
      // (3.6 d) at 2 + 1.1/0.75. Median 2: the flat piece holds the time from
      // 1.5 to 2.5 d.
      {{0, 4}, 2, 4, 2, 2 + 1.1 / 0.75},
      // A window wider than the series is clipped to it.
      {{-10, 10}, 2, 4, 2, 2 + 1.1 / 0.75},
      // The end inside a rising piece: the maximum is the value at the edge.
      // Pieces 2 (0.5 d from 1.5), 2→3 (0.5 d): ∫ = 1 + 1.25 over 1 d; at or
      // below v: 0.5 d at 2, then 0.5 d per unit.
      {{1.5, 2.5}, 2.25, 3, 2, 2.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window.start << " to " << c.window.end);
    EXPECT_NEAR(TimeAverage(kSeries, c.window), c.average, kExact);
    EXPECT_NEAR(Maximum(kSeries, c.window), c.maximum, kExact);
    EXPECT_NEAR(Percentile(kSeries, c.window, 50), c.median, kExact);
    EXPECT_NEAR(Percentile(kSeries, c.window, 90), c.p90, kExact);
    EXPECT_NEAR(Percentile(kSeries, c.window, 100), c.maximum, kExact);
  }
  EXPECT_NEAR(Percentile(kSeries, {0.5, 3.5}, 0), 1, kExact);
  // From 1 at day 0.5 to 2 at day 3.5, and from 0 to 3 at day 2.5.
  EXPECT_NEAR(Increase(kSeries, {0.5, 3.5}), 1, kExact);
  EXPECT_NEAR(Increase(kSeries, {-1, 2.5}), 3, kExact);
}

TEST(TimeCriteria, EmptyWindowsGiveNoNumber) {
  for (const Window w : {Window{5, 6}, Window{2, 2}, Window{3, 1}}) {
    EXPECT_TRUE(std::isnan(TimeAverage(kSeries, w)));
    EXPECT_TRUE(std::isnan(Maximum(kSeries, w)));
    EXPECT_TRUE(std::isnan(Percentile(kSeries, w, 95)));
    EXPECT_EQ(Above(kSeries, w, 1).count, 0);
  }
  const std::vector<double> one = {1};
  EXPECT_TRUE(std::isnan(TimeAverage({one, one}, {0, 2})));
}

TEST(TimeCriteria, WeightedAverageTakesTheTrapezoidOfProducts) {
  const std::vector<double> t = {0, 1}, v = {2, 4}, q = {1, 3};
  // ∫ v·q = (2 + 12)/2, ∫ q = 2.
  EXPECT_NEAR(WeightedAverage({t, v}, q, {0, 1}), 3.5, kExact);
  // To day 0.5, where v = 3 and q = 2: (2 + 6)/2·0.5 over (1 + 2)/2·0.5.
  EXPECT_NEAR(WeightedAverage({t, v}, q, {0, 0.5}), 8.0 / 3, kExact);
  const std::vector<double> no_flow = {0, 0};
  EXPECT_TRUE(std::isnan(WeightedAverage({t, v}, no_flow, {0, 1})));
}

TEST(TimeCriteria, SpellsAboveAValue) {
  struct Case {
    const char* what;
    std::vector<double> times, values;
    Window window;
    double threshold;
    Spells expected;
  };
  const Case cases[] = {
      // 2→4 crosses 2.5 at 2.25, 4→2 at 3.375 (the window ends at 3.5).
      {"one spell over a sample", kTimes, kValues, {0.5, 3.5}, 2.5, {1.125, 1, 1.125, 3}},
      // The window starts inside the spell: only its part inside counts.
      {"cut by the window's start", kTimes, kValues, {3, 4}, 2.5, {0.375, 1, 0.375, 1}},
      // At the value is not above it: the flat piece at 2 adds nothing.
      {"equal is not above", kTimes, kValues, {0, 4}, 2, {1.5, 1, 1.5, 4}},
      {"two spells",
       {0, 1, 2, 3, 4},
       {3, 0, 0, 5, 5},
       {0, 4},
       1,
       // 3→0 above 1 until 2/3; 0→5 from 2.2, then 5 to the end.
       {2.0 / 3 + 1.8, 2, 1.8, 4}},
      // A jump to below at a repeated time ends the spell; one to above
      // another value keeps it.
      {"a jump down ends it", {0, 1, 1, 2, 3}, {5, 5, 0, 0, 5}, {0, 3}, 1, {1.8, 2, 1, 3}},
      {"a jump up keeps it", {0, 1, 1, 2}, {5, 5, 6, 6}, {0, 2}, 1, {2, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Spells s = Above({c.times, c.values}, c.window, c.threshold);
    EXPECT_NEAR(s.time_above, c.expected.time_above, kExact);
    EXPECT_EQ(s.count, c.expected.count);
    EXPECT_NEAR(s.longest, c.expected.longest, kExact);
    EXPECT_NEAR(s.window_time, c.expected.window_time, kExact);
  }
}

}  // namespace
}  // namespace nerola::host::time_criteria
