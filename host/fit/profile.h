// Profile-likelihood intervals. The profile of a parameter is the least
// objective over the other estimated parameters with it held at a value; its
// interval holds the values where the profile lies less than the square of
// the normal quantile z (the chi-square quantile of one degree of freedom)
// above the minimum. Where the model is linear in its parameters this is the
// Fisher information's interval, estimate +- z * standard error; where it is
// not, or where the parameter trades off against another along a curved
// valley, the profile follows the objective itself and the interval may be
// wider on one side than on the other.
//
// Each end is found on the profile's root tau(v) = sqrt(S(v) - S_min),
// which grows linearly with |v - estimate|, by 1 / standard error, where the
// model is linear: the first try is the Fisher interval's end, the next ones
// the secant towards tau = z through the two nearest tries (the estimate
// counts as one, tau 0), so a near-linear end takes two or three refits. The
// other parameters start each refit where the tries so far put them: along
// the covariance's line through the estimate at first, then on the line
// through the two nearest tries.
#ifndef NEROLA_HOST_FIT_PROFILE_H
#define NEROLA_HOST_FIT_PROFILE_H

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nerola::host::fit {

// An end is taken as found when tau lies this close to z (in standard
// deviations of the estimate: a hundredth of a half-width at z = 1.96).
inline constexpr double kProfileRootTolerance = 0.02;
// Refits tried per end before it is given up.
inline constexpr int kMostProfileRefits = 8;

struct ProfilePoint {
  double value = 0;           // of the profiled parameter
  double objective = 0;       // the least objective with it held there
  std::vector<double> theta;  // every parameter there
};

// The least objective over the other estimated parameters from `start`,
// the profiled one held at its value in `start`; none when a run failed.
using ProfileRefit = std::function<std::optional<ProfilePoint>(const std::vector<double>& start)>;

struct ProfileSetup {
  int parameter = 0;              // index in theta of the profiled one
  std::vector<double> estimate;   // theta at the minimum
  double objective = 0;           // the minimum
  double standard_error = 0;      // the Fisher information's
  double quantile = 0;            // z: the ends lie where tau = z
  std::vector<double> direction;  // d theta / d theta_k along the covariance's line (0: held)
  std::vector<double> min, max;   // every parameter's bounds
};

struct ProfileEnd {
  double value = std::numeric_limits<double>::quiet_NaN();  // NaN: not found
  bool at_bound = false;  // the profile stays below the threshold up to the bound
  int refits = 0;
};

struct ParameterProfile {
  int parameter = 0;
  ProfileEnd lower, upper;
  std::vector<ProfilePoint> points;  // every refit and the estimate, by value
  std::string failure;               // why an end was not found; empty when both were
};

ParameterProfile ProfileParameter(const ProfileSetup& setup, const ProfileRefit& refit);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_PROFILE_H
