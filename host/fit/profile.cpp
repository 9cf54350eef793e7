#include "host/fit/profile.h"

#include <algorithm>
#include <cmath>

#include "host/common/number_format.h"

namespace nerola::host::fit {
namespace {

// A step out from the estimate grows at most this many times from one try
// to the next, where the profile rises slower than a line through the tries
// (or not at all: then it doubles).
constexpr double kMostGrowth = 4;

struct Try {
  double value = 0, tau = 0;
  std::vector<double> theta;
};

// Where the other parameters start at `value`: on the line through the two
// tries nearest it, else along the covariance's line; within their bounds.
std::vector<double> StartAt(const ProfileSetup& s, const std::vector<Try>& tries, double value) {
  const auto k = static_cast<size_t>(s.parameter);
  std::vector<double> theta(s.estimate.size());
  if (tries.size() >= 2) {
    std::vector<const Try*> near;
    for (const Try& t : tries) near.push_back(&t);
    std::partial_sort(near.begin(), near.begin() + 2, near.end(), [&](const Try* a, const Try* b) {
      return std::fabs(a->value - value) < std::fabs(b->value - value);
    });
    const Try& a = *near[0];
    const Try& b = *near[1];
    const double t = (value - a.value) / (b.value - a.value);
    for (size_t j = 0; j < theta.size(); ++j) theta[j] = a.theta[j] + t * (b.theta[j] - a.theta[j]);
  } else {
    for (size_t j = 0; j < theta.size(); ++j)
      theta[j] = s.estimate[j] + s.direction[j] * (value - s.estimate[k]);
  }
  for (size_t j = 0; j < theta.size(); ++j) theta[j] = std::clamp(theta[j], s.min[j], s.max[j]);
  theta[k] = value;
  return theta;
}

// The next value to try: the secant towards tau = z between the nearest
// tries on either side of z when there are such, else beyond the outermost
// try on the line through the outermost two.
double NextValue(const std::vector<Try>& tries, double z) {
  const Try* below = nullptr;
  const Try* above = nullptr;
  for (const Try& t : tries) {
    if (t.tau < z && (below == nullptr || t.tau > below->tau)) below = &t;
    if (t.tau > z && (above == nullptr || t.tau < above->tau)) above = &t;
  }
  if (below != nullptr && above != nullptr)
    return below->value +
           (z - below->tau) * (above->value - below->value) / (above->tau - below->tau);
  // Every try lies below z: the estimate is tries[0], the rest go outwards.
  const double origin = tries[0].value;
  std::vector<const Try*> out;
  for (const Try& t : tries) out.push_back(&t);
  std::sort(out.begin(), out.end(), [&](const Try* a, const Try* b) {
    return std::fabs(a->value - origin) < std::fabs(b->value - origin);
  });
  const Try& b = *out.back();
  const Try& a = *out[out.size() - 2];
  const double reach = b.value - origin;
  if (!(b.tau > a.tau)) return origin + 2 * reach;
  const double v = b.value + (z - b.tau) * (b.value - a.value) / (b.tau - a.tau);
  return origin + std::clamp(v - origin, std::min(reach, kMostGrowth * reach),
                             std::max(reach, kMostGrowth * reach));
}

ProfileEnd FindEnd(const ProfileSetup& s, const ProfileRefit& refit, double side,
                   std::vector<ProfilePoint>& points, std::string& failure) {
  const auto k = static_cast<size_t>(s.parameter);
  const double origin = s.estimate[k];
  const double bound = side < 0 ? s.min[k] : s.max[k];
  const double z = s.quantile;
  ProfileEnd end;
  if (origin == bound) {
    end.value = bound;
    end.at_bound = true;
    return end;
  }
  std::vector<Try> tries = {{origin, 0, s.estimate}};
  double value = origin + side * z * s.standard_error;
  for (int n = 0; n < kMostProfileRefits; ++n) {
    value = side < 0 ? std::clamp(value, bound, origin) : std::clamp(value, origin, bound);
    const std::optional<ProfilePoint> p = refit(StartAt(s, tries, value));
    ++end.refits;
    if (!p) {
      failure = "a run failed with it at " + FormatSignificant(value, 6);
      return end;
    }
    const double tau = std::sqrt(std::max(0.0, p->objective - s.objective));
    points.push_back(*p);
    tries.push_back({value, tau, p->theta});
    if (std::fabs(tau - z) <= kProfileRootTolerance) {
      end.value = value;
      return end;
    }
    if (value == bound && tau < z) {
      end.value = bound;
      end.at_bound = true;
      return end;
    }
    value = NextValue(tries, z);
  }
  failure = std::string("the ") + (side < 0 ? "lower" : "upper") + " end was not found in " +
            std::to_string(kMostProfileRefits) + " refits";
  return end;
}

}  // namespace

ParameterProfile ProfileParameter(const ProfileSetup& setup, const ProfileRefit& refit) {
  ParameterProfile profile;
  profile.parameter = setup.parameter;
  profile.points.push_back(
      {setup.estimate[static_cast<size_t>(setup.parameter)], setup.objective, setup.estimate});
  std::string lower_failure, upper_failure;
  profile.lower = FindEnd(setup, refit, -1, profile.points, lower_failure);
  profile.upper = FindEnd(setup, refit, +1, profile.points, upper_failure);
  profile.failure = lower_failure.empty()   ? upper_failure
                    : upper_failure.empty() ? lower_failure
                                            : lower_failure + "; " + upper_failure;
  std::sort(profile.points.begin(), profile.points.end(),
            [](const ProfilePoint& a, const ProfilePoint& b) { return a.value < b.value; });
  return profile;
}

}  // namespace nerola::host::fit
