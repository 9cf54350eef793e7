// Weighted least squares on the measured points: the parameters that
// minimise sum_i ((simulated_i - measured_i) / sd_i)^2 (plus the priors'
// terms), within their bounds, by Levenberg-Marquardt (Ceres Solver). The
// Jacobian comes from difference quotients of whole runs, all runs of one
// Jacobian at once on the worker processes of the study layer; so does the
// sensitivity matrix of the identifiability analysis at the start. The
// uncertainty of the estimates comes from the Fisher information at the
// estimate, with the measurements' standard deviations taken as known.
#ifndef NEROLA_HOST_FIT_ESTIMATOR_H
#define NEROLA_HOST_FIT_ESTIMATOR_H

#include <iosfwd>
#include <string>
#include <vector>

#include "host/fit/fit_file.h"
#include "host/fit/fit_plant.h"
#include "host/fit/identifiability.h"

namespace nerola::host::fit {

struct IterationRecord {
  int round = 0;  // of the weights (see the estimator)
  int iteration = 0;
  double objective = 0;  // sum of squared weighted residuals, priors included
  bool accepted = true;
  double seconds = 0;  // since the fit started
  std::vector<double> values;
};

struct ParameterEstimate {
  std::string name;
  double min = 0, max = 0;
  double start = 0, estimate = 0;
  bool identifiable = true;     // else held at its start, its interval unbounded
  bool at_bound = false;        // the estimate lies on min or max
  double standard_error = 0;    // NaN where not identifiable
  double lower = 0, upper = 0;  // the confidence interval; NaN where unbounded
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
  std::string termination;  // the solver's reason to stop
  long runs = 0;            // plant runs, all told
  double seconds = 0, identifiability_seconds = 0;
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
