// What a fit writes: fit.json (the estimates with their standard errors,
// intervals and correlations; the identifiability analysis at the start;
// per measured series the measured and simulated values, the residuals and
// their autocorrelation; the objective's history) and the table printed on
// the command line.
#ifndef NEROLA_HOST_FIT_FIT_REPORT_H
#define NEROLA_HOST_FIT_FIT_REPORT_H

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>

#include "host/fit/estimator.h"

namespace nerola::host::fit {

inline constexpr char kFitJsonName[] = "fit.json";
// Lags of the residuals' autocorrelation, at most (and a quarter of the series).
inline constexpr int kMostAutocorrelationLags = 48;

nlohmann::json FitJson(const FitFile& fit, const FitPlant& plant, const FitResult& result);

// Writes DIR/fit.json; throws std::runtime_error when it cannot.
void WriteFitJson(const std::filesystem::path& dir, const nlohmann::json& json);

// The estimates, the subsets that are collinear and the objective, as text.
void PrintFitTable(const FitFile& fit, const FitResult& result, std::ostream& out);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_FIT_REPORT_H
