// Weighted least squares on the measured points: the parameters that
// minimise sum_i ((simulated_i - measured_i) / sd_i)^2 (plus the priors'
// terms), within their bounds, by Levenberg-Marquardt (Ceres Solver). The
// Jacobian comes from difference quotients of whole runs, all runs of one
// Jacobian at once on the worker processes of the study layer; so does the
// sensitivity matrix of the identifiability analysis at the start. The
// uncertainty of the estimates comes from the Fisher information at the
// estimate, with the measurements' standard deviations taken as known; where
// that quadratic does not describe the objective (the parameter correlates
// strongly with another, or the objective at the interval's ends is not the
// quadratic's), from the profile likelihood (profile.h).
#ifndef NEROLA_HOST_FIT_ESTIMATOR_H
#define NEROLA_HOST_FIT_ESTIMATOR_H

#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "host/fit/fit_file.h"
#include "host/fit/fit_plant.h"
#include "host/fit/identifiability.h"
#include "host/fit/profile.h"

namespace nerola::host::fit {

inline constexpr double kUnboundedEnd = std::numeric_limits<double>::quiet_NaN();

struct IterationRecord {
  int round = 0;  // of the weights (see the estimator)
  int iteration = 0;
  double objective = 0;  // sum of squared weighted residuals, priors included
  bool accepted = true;
  double seconds = 0;  // since the fit started
  std::vector<double> values;
};

// Which interval a parameter's `lower` and `upper` are.
enum class IntervalMethod {
  kUnbounded,  // not identifiable, or the information is singular
  kFisher,     // estimate +- z * standard error
  kProfile,    // where the profile likelihood crosses the threshold
};

struct ParameterEstimate {
  std::string name;
  double min = 0, max = 0;
  double start = 0, estimate = 0;
  bool identifiable = true;               // else held at its start, its interval unbounded
  bool at_bound = false;                  // the estimate lies on min or max
  double standard_error = kUnboundedEnd;  // NaN where not identifiable
  // The reported confidence interval (NaN where unbounded): the profile's
  // where the parameter was profiled and both its ends were found, else the
  // Fisher information's.
  double lower = kUnboundedEnd, upper = kUnboundedEnd;
  IntervalMethod interval = IntervalMethod::kUnbounded;
  double wald_lower = kUnboundedEnd, wald_upper = kUnboundedEnd;
  // The objective's rise above the minimum at the Fisher interval's ends,
  // moving the others along the covariance's line (z^2 where the quadratic
  // holds); NaN where not looked at or outside the bounds.
  double wald_end_rise_lower = kUnboundedEnd, wald_end_rise_upper = kUnboundedEnd;
  bool profiled = false;
  std::string profile_reason;                                           // why it was profiled
  double profile_lower = kUnboundedEnd, profile_upper = kUnboundedEnd;  // NaN: not found
  bool profile_lower_at_bound = false, profile_upper_at_bound = false;
  std::string profile_failure;  // why an end was not found
};

struct FitResult {
  std::vector<ParameterEstimate> parameters;
  std::vector<std::vector<double>> correlation;    // of the estimated ones; NaN where unbounded
  Identifiability identifiability;                 // at the start, of every parameter
  std::vector<double> simulated_start, simulated;  // at every measured point
  std::vector<double> weighted_residuals;          // at the estimate
  std::vector<double> sds;                         // the weights' standard deviations
  double objective_start = 0, objective = 0;
  int points = 0, degrees_of_freedom = 0;
  double confidence = 0.95, quantile = 0;  // of the normal distribution
  std::vector<IterationRecord> history;
  bool converged = false;
  // The Gauss-Newton step left at the estimate, in standard errors
  // (sqrt(step' F step)), and the steps taken after Levenberg-Marquardt.
  double step_to_minimum = kUnboundedEnd;
  int finishing_steps = 0;
  std::string termination;                 // the solver's reason to stop
  std::vector<ParameterProfile> profiles;  // of the profiled parameters
  long runs = 0;                           // plant runs, all told
  long profile_runs = 0;                   // of them for the intervals' checks and profiles
  double seconds = 0, identifiability_seconds = 0, profile_seconds = 0;
  int workers = 0;
  std::string jacobian_method;  // "central differences, relative step 0.01"
};

struct EstimatorOptions {
  int workers = 0;                   // 0: one per core
  std::ostream* progress = nullptr;  // a line per iteration, when given
};

// Runs the fit; throws std::runtime_error when the start cannot be run or
// the fit is stopped (Ctrl-C).
FitResult Estimate(const FitFile& fit, FitPlant& plant, const EstimatorOptions& options);

// The autocorrelation of a series at lags 0 .. max_lag.
std::vector<double> Autocorrelation(const std::vector<double>& x, int max_lag);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_ESTIMATOR_H
