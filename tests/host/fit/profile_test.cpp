// The profile-likelihood ends on objectives of two parameters whose profiles
// are known: the refit minimises over the other parameter by golden-section
// search, and the reference ends come from bisection on that same profile,
// so a case checks the search for the ends and not the refit. Where the
// objective is a quadratic the ends are the Fisher interval's, found at the
// first try; where the model is nonlinear they are not, and the search
// still takes only a few refits.
#include "host/fit/profile.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>

namespace nerola::host::fit {
namespace {

constexpr double kZ = 1.959963984540054;  // the normal quantile of 95 %
using Objective2 = std::function<double(double, double)>;

struct Case {
  const char* name;
  Objective2 objective;
  double x_hat, y_hat;  // the minimum
  double min_x, max_x, min_y, max_y;
  int profiled;  // 0: x, 1: y
  int most_refits_per_end;
};

double Along(const Case& c, int which, double value, double other) {
  return which == 0 ? c.objective(value, other) : c.objective(other, value);
}

// The least objective over the other parameter with `which` held at
// `value`, and where: golden-section search within the other's bounds.
std::pair<double, double> Refit(const Case& c, int which, double value) {
  const double golden = (std::sqrt(5.0) - 1) / 2;
  double lo = which == 0 ? c.min_y : c.min_x, hi = which == 0 ? c.max_y : c.max_x;
  for (int i = 0; i < 200; ++i) {
    const double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
    if (Along(c, which, value, a) < Along(c, which, value, b)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  const double other = (lo + hi) / 2;
  return {Along(c, which, value, other), other};
}

// The Fisher information's standard error and covariance line at the
// minimum: the objective is a sum of squares, its Hessian twice the
// information.
ProfileSetup SetupOf(const Case& c) {
  const double h = 1e-4;
  const auto f = [&](double x, double y) { return c.objective(x, y); };
  const double x = c.x_hat, y = c.y_hat;
  Eigen::Matrix2d hessian;
  hessian(0, 0) = (f(x + h, y) - 2 * f(x, y) + f(x - h, y)) / (h * h);
  hessian(1, 1) = (f(x, y + h) - 2 * f(x, y) + f(x, y - h)) / (h * h);
  hessian(0, 1) = hessian(1, 0) =
      (f(x + h, y + h) - f(x + h, y - h) - f(x - h, y + h) + f(x - h, y - h)) / (4 * h * h);
  const Eigen::Matrix2d covariance = 2 * hessian.inverse();
  const int k = c.profiled;
  ProfileSetup s;
  s.parameter = k;
  s.estimate = {x, y};
  s.objective = f(x, y);
  s.standard_error = std::sqrt(covariance(k, k));
  s.quantile = kZ;
  s.direction = {covariance(0, k) / covariance(k, k), covariance(1, k) / covariance(k, k)};
  s.min = {c.min_x, c.min_y};
  s.max = {c.max_x, c.max_y};
  return s;
}

ProfileRefit RefitOf(const Case& c, int* calls = nullptr) {
  return [&c, calls](const std::vector<double>& start) -> std::optional<ProfilePoint> {
    if (calls != nullptr) ++*calls;
    const double value = start[static_cast<size_t>(c.profiled)];
    const auto [objective, other] = Refit(c, c.profiled, value);
    std::vector<double> theta =
        c.profiled == 0 ? std::vector{value, other} : std::vector{other, value};
    return ProfilePoint{value, objective, theta};
  };
}

// Where the profile crosses the threshold between the estimate and `far`
// (bisection), or `far` when it does not.
double ReferenceEnd(const Case& c, double far) {
  const double hat = c.profiled == 0 ? c.x_hat : c.y_hat;
  const double least = c.objective(c.x_hat, c.y_hat);
  const auto above = [&](double v) { return Refit(c, c.profiled, v).first - least > kZ * kZ; };
  if (!above(far)) return far;
  double in = hat, out = far;
  for (int i = 0; i < 100; ++i) {
    const double mid = (in + out) / 2;
    (above(mid) ? out : in) = mid;
  }
  return (in + out) / 2;
}

const Case kCases[] = {
    // A linear model of two correlated parameters: the ends are the Fisher
    // interval's and the first try hits them.
    {"correlated quadratic",
     [](double x, double y) {
       const double u = (x - 1) / 0.1, v = (y - 2) / 0.2;
       return 1000 + (u * u - 2 * 0.9 * u * v + v * v) / (1 - 0.9 * 0.9);
     },
     1, 2, 0, 5, 0, 5, 0, 1},
    // A rate measured through its logarithm: the interval is wider above
    // the estimate than below it.
    {"logarithmic",
     [](double x, double y) {
       const double u = std::log(x) / 0.2, v = (y - 2) / 0.1;
       return 50 + u * u + v * v;
     },
     1, 2, 0.01, 10, 0, 5, 0, 4},
    // A curved valley: the other parameter follows the square of this one,
    // so the covariance's line leaves the valley.
    {"curved valley",
     [](double x, double y) {
       const double u = (x - 1) / 0.1, v = (y - x * x) / 0.02;
       return 300 + u * u + v * v;
     },
     1, 1, 0, 5, 0, 5, 1, 4},
    // A saturating response: the objective flattens as the value grows,
    // the profile never reaches the threshold above and ends at the bound.
    {"saturating, up to the bound",
     [](double x, double y) {
       const double u = (x / (0.5 + x) - 2.0 / 3) / 0.02, v = (y - 2) / 0.1;
       return 80 + u * u + v * v;
     },
     1, 2, 0.05, 3, 0, 5, 0, 4},
};

TEST(ProfileLikelihood, FindsTheEndsWhereTheProfileCrossesTheThreshold) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProfileSetup setup = SetupOf(c);
    int calls = 0;
    const ParameterProfile profile = ProfileParameter(setup, RefitOf(c, &calls));
    ASSERT_EQ(profile.failure, "");
    const size_t k = static_cast<size_t>(c.profiled);
    const double lower = ReferenceEnd(c, setup.min[k]), upper = ReferenceEnd(c, setup.max[k]);
    // An end is found once tau lies within the root tolerance of z: in
    // value, about that fraction of a standard error.
    const double tolerance = 2 * kProfileRootTolerance * setup.standard_error;
    EXPECT_NEAR(profile.lower.value, lower, tolerance);
    EXPECT_NEAR(profile.upper.value, upper, tolerance);
    EXPECT_EQ(profile.lower.at_bound, lower == setup.min[k]);
    EXPECT_EQ(profile.upper.at_bound, upper == setup.max[k]);
    EXPECT_LE(profile.lower.refits, c.most_refits_per_end);
    EXPECT_LE(profile.upper.refits, c.most_refits_per_end);
    EXPECT_EQ(calls, profile.lower.refits + profile.upper.refits);
    ASSERT_EQ(profile.points.size(), static_cast<size_t>(calls) + 1) << "the estimate among them";
    for (size_t i = 1; i < profile.points.size(); ++i)
      EXPECT_LT(profile.points[i - 1].value, profile.points[i].value);
  }
}

TEST(ProfileLikelihood, AnEstimateOnItsBoundEndsThereWithoutARefit) {
  Case c = kCases[0];
  c.min_x = 1;  // the estimate
  const ParameterProfile profile = ProfileParameter(SetupOf(c), RefitOf(c));
  EXPECT_EQ(profile.lower.value, 1);
  EXPECT_TRUE(profile.lower.at_bound);
  EXPECT_EQ(profile.lower.refits, 0);
  EXPECT_FALSE(profile.upper.at_bound);
}

TEST(ProfileLikelihood, AFailedRefitLeavesThatEndUnfoundWithTheReason) {
  const Case& c = kCases[1];
  const ProfileSetup setup = SetupOf(c);
  const ParameterProfile profile =
      ProfileParameter(setup, [&](const std::vector<double>& start) -> std::optional<ProfilePoint> {
        if (start[0] > c.x_hat) return std::nullopt;
        return RefitOf(c)(start);
      });
  EXPECT_TRUE(std::isfinite(profile.lower.value));
  EXPECT_TRUE(std::isnan(profile.upper.value));
  EXPECT_NE(profile.failure.find("a run failed"), std::string::npos) << profile.failure;
}

}  // namespace
}  // namespace nerola::host::fit
