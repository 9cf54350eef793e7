// The measured series of a fit, read from their CSV files: a header with
// "time [d]" (or "t") first and one column per measured quantity (an
// optional " [unit]" after the name), then one row per time. A blank cell
// is a time at which that quantity was not measured.
#ifndef NEROLA_HOST_FIT_MEASUREMENTS_H
#define NEROLA_HOST_FIT_MEASUREMENTS_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/common/source_position.h"
#include "host/fit/fit_file.h"

namespace nerola::host::fit {

struct MeasuredSeries {
  std::string name;            // the quantity simulated
  std::string unit;            // as the file's header gives it; may be empty
  std::string file;            // for messages and the report
  std::vector<double> times;   // d, increasing
  std::vector<double> values;  // measured
  // Standard deviation of each value, its relative part of the measured value
  // (the estimator takes it of the simulated value instead).
  std::vector<double> sds;
  double sd = 0, relative_error = 0;  // the error model: hypot(sd, relative_error * value)
  std::vector<int> lines;             // line of each value in the file
};

// Reads every series the fit file names (each file once); throws
// DescriptionError with file, line and column for every problem: a missing
// column, a cell that is not a number, times that do not increase, a
// standard deviation of 0 (a relative error on a measured 0).
std::vector<MeasuredSeries> ReadMeasurements(const FitFile& fit);

// The same, the files' texts given by path (tests, synthetic data).
std::vector<MeasuredSeries> ParseMeasurements(
    const FitFile& fit, const std::function<std::string(const std::filesystem::path&)>& read);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_MEASUREMENTS_H
