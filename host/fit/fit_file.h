// A fit: some parameters of a plant description estimated from measured
// series of the Dynamic experiment by weighted least squares. The fit file
// (TOML) names the base description, the parameters with their bounds and
// the measured series with their errors:
//
//   [fit]
//   description = "nerola3.toml"   # relative to the fit file; none: the default plant
//   days = 14                      # optional: the Dynamic experiment's length
//   max_iterations = 30            # of Levenberg-Marquardt
//   confidence = 0.95              # of the intervals
//   step = 0.01                    # relative step of the difference quotients
//   differences = "central"        # or "forward"
//   jacobian = "differences"       # or "sensitivities" (CVODES' forward sensitivities)
//   relative_tolerance = 1e-7      # optional: the integrator's, during the fit
//   collinearity_limit = 20        # subsets above it are called collinear
//   profile = "auto"               # profile-likelihood intervals: "auto", "all" or "none"
//
//   [[parameter]]
//   name = "mu_AUT"                # a plant parameter or a constant kernel input
//   min = 0.3                      # bounds of the estimate
//   max = 3
//   start = 0.8                    # default: the description's value
//   prior_mean = 1                 # optional: a normal prior (both keys)
//   prior_sd = 0.5
//   synthetic = 1.2                # the value `nerola fit --synthesize` simulates at
//
//   [[measured]]
//   file = "measurements.csv"      # first column time [d], one column per quantity
//   name = "Permeate_1.C(S_NH)"    # a symbol or a calculated variable
//   column = "NH4"                 # default: the name
//   sd = 0.1                       # absolute standard deviation, in the column's unit
//   relative_error = 0.05          # and/or relative to the value (the fit takes the simulated)
//
// What the names mean is checked against the description by the fit's
// plant model; this reader checks the form.
#ifndef NEROLA_HOST_FIT_FIT_FILE_H
#define NEROLA_HOST_FIT_FIT_FILE_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/source_position.h"

namespace nerola::host::fit {

struct FitParameter {
  std::string name;
  double min = 0, max = 0;
  std::optional<double> start;  // none: the description's value
  std::optional<double> prior_mean, prior_sd;
  std::optional<double> synthetic;  // the true value of synthetic measurements
  SourcePosition where;             // the [[parameter]] entry
};

struct MeasuredSpec {
  std::filesystem::path file;  // resolved against the fit file's folder
  std::string name;            // the quantity simulated
  std::string column;          // its column in the file
  double sd = 0;               // absolute part of the standard deviation
  double relative_error = 0;   // part relative to the value
  SourcePosition where;        // the [[measured]] entry
};

enum class Differences { kCentral, kForward };
// Where the Jacobian comes from: difference quotients of whole runs on the
// workers, or one run with forward sensitivities (parameters that are no
// plant symbol still by differences).
enum class JacobianSource { kDifferences, kSensitivities };

// Which parameters' intervals come from their profile likelihood.
enum class ProfileChoice {
  kAuto,  // those whose Fisher interval the checks do not trust (estimator.h)
  kAll,
  kNone,
};

struct FitFile {
  std::string file;                   // for messages
  std::filesystem::path base_dir;     // the fit file's folder
  std::filesystem::path description;  // resolved; empty: the default plant
  SourcePosition description_at;
  std::optional<double> days;
  int max_iterations = 30;
  double confidence = 0.95;
  double step = 0.01;
  Differences differences = Differences::kCentral;
  JacobianSource jacobian = JacobianSource::kDifferences;
  std::optional<double> relative_tolerance;
  double collinearity_limit = 20;
  ProfileChoice profile = ProfileChoice::kAuto;
  std::vector<FitParameter> parameters;
  std::vector<MeasuredSpec> measured;
  SourcePosition fit_at;
};

// Reads and checks a fit file; throws DescriptionError listing every
// problem with file, line and column.
FitFile ReadFitFile(const std::filesystem::path& file);
FitFile ParseFitFile(const std::string& text, const std::string& name,
                     const std::filesystem::path& base_dir);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_FIT_FILE_H
