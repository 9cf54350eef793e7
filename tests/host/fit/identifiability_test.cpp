// The identifiability measures on sensitivity matrices whose answers are
// known, and the residuals' autocorrelation.
#include "host/fit/identifiability.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/fit/estimator.h"

namespace nerola::testing {
namespace {

using host::fit::AnalyseIdentifiability;
using host::fit::CollinearityIndex;

TEST(Identifiability, FlagsWhatTheDataCannotSeeAndRanksTheRest) {
  // Columns: strong, weak but visible, invisible (all zero), a copy of the
  // first at twice the scale.
  Eigen::MatrixXd s(4, 4);
  s << 1, 0.5, 0, 2,   //
      2, -0.5, 0, 4,   //
      -1, 0.5, 0, -2,  //
      3, 0.5, 0, 6;
  const auto result = AnalyseIdentifiability(s, {1, 1, 1, 1});
  ASSERT_EQ(result.ranking.size(), 4u);
  EXPECT_EQ(result.ranking[0].parameter, 3);
  EXPECT_EQ(result.ranking[1].parameter, 0);
  EXPECT_EQ(result.ranking[2].parameter, 1);
  EXPECT_EQ(result.ranking[3].parameter, 2);
  EXPECT_NEAR(result.ranking[2].msqr, 0.5, 1e-15);
  EXPECT_TRUE(result.ranking[2].identifiable);  // sum of squares exactly 1
  EXPECT_FALSE(result.ranking[3].identifiable);
  // 2^4 - 4 - 1 subsets; those with the zero column or both copies are
  // infinitely collinear, the pair of independent columns is not.
  ASSERT_EQ(result.subsets.size(), 11u);
  for (const auto& subset : result.subsets) {
    const auto has = [&](int j) {
      return std::find(subset.parameters.begin(), subset.parameters.end(), j) !=
             subset.parameters.end();
    };
    if (has(2) || (has(0) && has(3))) {
      EXPECT_GT(subset.collinearity, 1e6);
    } else {
      EXPECT_LT(subset.collinearity, 2);
    }
  }
}

TEST(Identifiability, CollinearityIndexOfAKnownPair) {
  // Two unit columns at angle a: eigenvalues 1 +- cos(a).
  const double a = 0.1;
  Eigen::MatrixXd s(2, 2);
  s << 1, std::cos(a), 0, std::sin(a);
  EXPECT_NEAR(CollinearityIndex(s, {0, 1}), 1 / std::sqrt(1 - std::cos(a)), 1e-9);
  // The scale of a parameter does not change it.
  const auto scaled = AnalyseIdentifiability(s, {1e-3, 1e3});
  EXPECT_NEAR(scaled.subsets[0].collinearity, 1 / std::sqrt(1 - std::cos(a)), 1e-9);
}

TEST(Autocorrelation, OfAnAlternatingAndASlowSeries) {
  const std::vector<double> alternating = {1, -1, 1, -1, 1, -1, 1, -1};
  const auto rho = host::fit::Autocorrelation(alternating, 2);
  ASSERT_EQ(rho.size(), 3u);
  EXPECT_DOUBLE_EQ(rho[0], 1);
  EXPECT_NEAR(rho[1], -7.0 / 8, 1e-15);
  EXPECT_NEAR(rho[2], 6.0 / 8, 1e-15);
  EXPECT_TRUE(std::isnan(host::fit::Autocorrelation({2, 2, 2}, 1)[1]));
}

}  // namespace
}  // namespace nerola::testing
