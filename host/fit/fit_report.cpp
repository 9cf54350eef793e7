/*
 * Presents a finished fit in two forms: FitJson builds one JSON value, which WriteFitJson puts in
 * a folder, and PrintFitTable writes a short text table to a stream. Little is computed here
 * beyond derived figures such as the reduced chi-square and the residuals' autocorrelation.
 * Indices in the result point into the fit file's parameters, and the per-point vectors are cut
 * into series in the order of `plant.measured()`. The fit file, plant and result passed to FitJson
 * must therefore belong to the same fit.
 */
#include "host/fit/fit_report.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "host/common/number_format.h"

namespace nerola::host::fit {
namespace {

// A number for JSON: null where it is not one (an unbounded interval).
nlohmann::json Number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

// Starts from an explicit array, since a default JSON value would turn an empty vector into null
// instead of [].
nlohmann::json Numbers(const std::vector<double>& v) {
  nlohmann::json a = nlohmann::json::array();
  for (double x : v) a.push_back(Number(x));
  return a;
}

// The table's counterpart of Number: four significant digits, or "-" for NaN and infinity.
std::string Shown(double v) { return std::isfinite(v) ? FormatSignificant(v, 4) : "-"; }

// The last case leaves the switch so that the function ends in a return for any value. Without a
// default, a compiler can warn when an enumerator is added.
const char* IntervalMethodName(IntervalMethod m) {
  switch (m) {
    case IntervalMethod::kFisher:
      return "fisher";
    case IntervalMethod::kProfile:
      return "profile";
    case IntervalMethod::kUnbounded:
      break;
  }
  return "unbounded";
}

// The names are the spellings the fit file uses for its `profile` key.
std::string_view ProfileChoiceName(ProfileChoice c) {
  switch (c) {
    case ProfileChoice::kAll:
      return "all";
    case ProfileChoice::kNone:
      return "none";
    case ProfileChoice::kAuto:
      break;
  }
  return "auto";
}

}  // namespace

// The same JSON feeds WriteFitPage, so a renamed or dropped key changes the page's input as well
// as the file.
nlohmann::json FitJson(const FitFile& fit, const FitPlant& plant, const FitResult& result) {
  nlohmann::json j;
  j["description"] = plant.description_name();
  j["method"] = {{"estimator", "weighted least squares, Levenberg-Marquardt with bounds"},
                 {"jacobian", result.jacobian_method},
                 {"workers", result.workers},
                 {"interval",
                  "estimate +- z * standard error, from the Fisher information, or where "
                  "a parameter is profiled, the values whose profile likelihood lies within "
                  "z^2 of the minimum; the measurements' standard deviations taken as known"},
                 {"profile", std::string(ProfileChoiceName(fit.profile))}};
  j["converged"] = result.converged;
  j["termination"] = result.termination;
  j["step_to_minimum"] = Number(result.step_to_minimum);
  j["finishing_steps"] = result.finishing_steps;
  j["objective_start"] = result.objective_start;
  j["objective"] = result.objective;
  j["points"] = result.points;
  j["degrees_of_freedom"] = result.degrees_of_freedom;
  // An objective of 96 with 120 degrees of freedom gives 0.8. With none left the ratio has no
  // meaning, and NAN becomes null.
  j["reduced_chi_square"] =
      Number(result.degrees_of_freedom > 0 ? result.objective / result.degrees_of_freedom : NAN);
  j["confidence"] = result.confidence;
  j["quantile"] = result.quantile;
  j["runs"] = result.runs;
  j["seconds"] = result.seconds;
  j["identifiability_seconds"] = result.identifiability_seconds;
  j["profile_runs"] = result.profile_runs;
  j["profile_seconds"] = result.profile_seconds;

  nlohmann::json parameters = nlohmann::json::array();
  // Names the rows and columns of the correlation matrix below, so the result's matrix must cover
  // just the identifiable parameters, in this order.
  std::vector<std::string> estimated;
  for (const ParameterEstimate& e : result.parameters) {
    // `lower` and `upper` are the interval reported, by the method `interval` names; the Wald and
    // profile ends stand beside them for comparison. `bounded` tells directly whether both
    // reported ends are finite, which a reader would otherwise have to derive from the nulls.
    parameters.push_back({{"name", e.name},
                          {"min", e.min},
                          {"max", e.max},
                          {"start", e.start},
                          {"estimate", e.estimate},
                          {"identifiable", e.identifiable},
                          {"at_bound", e.at_bound},
                          {"standard_error", Number(e.standard_error)},
                          {"lower", Number(e.lower)},
                          {"upper", Number(e.upper)},
                          {"bounded", std::isfinite(e.lower) && std::isfinite(e.upper)},
                          {"interval", IntervalMethodName(e.interval)},
                          {"wald_lower", Number(e.wald_lower)},
                          {"wald_upper", Number(e.wald_upper)},
                          {"wald_end_rise_lower", Number(e.wald_end_rise_lower)},
                          {"wald_end_rise_upper", Number(e.wald_end_rise_upper)},
                          {"profiled", e.profiled},
                          {"profile_reason", e.profile_reason},
                          {"profile_lower", Number(e.profile_lower)},
                          {"profile_upper", Number(e.profile_upper)},
                          {"profile_lower_at_bound", e.profile_lower_at_bound},
                          {"profile_upper_at_bound", e.profile_upper_at_bound},
                          {"profile_failure", e.profile_failure}});
    if (e.identifiable) estimated.push_back(e.name);
  }
  j["parameters"] = parameters;
  nlohmann::json profiles = nlohmann::json::array();
  for (const ParameterProfile& profile : result.profiles) {
    const ParameterEstimate& e = result.parameters[static_cast<size_t>(profile.parameter)];
    nlohmann::json values = nlohmann::json::array(), rises = nlohmann::json::array();
    for (const ProfilePoint& point : profile.points) {
      values.push_back(point.value);
      // The rise is measured from the objective at the estimate: a refit at 50.2 over a minimum of
      // 48.0 gives 2.2.
      rises.push_back(point.objective - result.objective);
    }
    // A rise up to the threshold belongs to the interval: with a quantile of 1.96 it is about
    // 3.84, so a point with a rise of 2.2 lies inside. `refits` adds up both sides of the profile.
    profiles.push_back({{"name", e.name},
                        {"estimate", e.estimate},
                        {"standard_error", Number(e.standard_error)},
                        {"threshold", result.quantile * result.quantile},
                        {"value", values},
                        {"rise", rises},
                        {"refits", profile.lower.refits + profile.upper.refits}});
  }
  j["profiles"] = profiles;
  nlohmann::json correlation = nlohmann::json::array();
  // Goes through Numbers row by row, so an undefined correlation becomes null and the matrix keeps
  // its shape.
  for (const std::vector<double>& row : result.correlation) correlation.push_back(Numbers(row));
  j["correlation"] = {{"parameters", estimated}, {"matrix", correlation}};

  // Keeps the order of the result's ranking, which may differ from the fit file's; the index leads
  // back to the name.
  nlohmann::json ranking = nlohmann::json::array();
  for (const ParameterSensitivity& s : result.identifiability.ranking) {
    ranking.push_back({{"name", fit.parameters[static_cast<size_t>(s.parameter)].name},
                       {"msqr", s.msqr},
                       {"mean_abs", s.mean_abs},
                       {"max_abs", s.max_abs},
                       {"information", s.information},
                       {"identifiable", s.identifiable}});
  }
  nlohmann::json subsets = nlohmann::json::array();
  for (const Subset& s : result.identifiability.subsets) {
    std::vector<std::string> names;
    for (int k : s.parameters) names.push_back(fit.parameters[static_cast<size_t>(k)].name);
    // The negated comparison makes a NaN index count as collinear, as an infinite one does. An
    // index equal to the limit does not.
    subsets.push_back({{"parameters", names},
                       {"collinearity", Number(s.collinearity)},
                       {"collinear", !(s.collinearity <= fit.collinearity_limit)}});
  }
  // The limits go along with the figures, so that a reader of the JSON can see what the flags were
  // judged against.
  j["identifiability"] = {{"ranking", ranking},
                          {"subsets", subsets},
                          {"collinearity_limit", fit.collinearity_limit},
                          {"least_information", kLeastInformation}};

  nlohmann::json series = nlohmann::json::array();
  // Offset of the current series in the per-point vectors: series of 3 and 2 points take [0, 3)
  // and [3, 5).
  size_t at = 0;
  for (const MeasuredSeries& s : plant.measured()) {
    const size_t count = s.values.size();
    // Signed, because iterator arithmetic takes a difference type.
    const auto from = static_cast<std::ptrdiff_t>(at), to = static_cast<std::ptrdiff_t>(at + count);
    const std::vector<double> residuals(result.weighted_residuals.begin() + from,
                                        result.weighted_residuals.begin() + to);
    // At most a quarter of the series' points, since long lags rest on few pairs: 10 points allow
    // 2 lags, and fewer than 4 points allow none.
    const int lags = std::min<int>(kMostAutocorrelationLags, static_cast<int>(count / 4));
    // The braces around two iterators build a vector from that range. The band is the usual 95 %
    // one for uncorrelated residuals, whatever the fit's own confidence: 100 points give 1.96 / 10
    // = 0.196. An empty series gets 0 instead of a division by zero.
    series.push_back(
        {{"name", s.name},
         {"unit", s.unit},
         {"file", s.file},
         {"time", s.times},
         {"measured", s.values},
         {"sd", Numbers({result.sds.begin() + from, result.sds.begin() + to})},
         {"simulated_start",
          Numbers({result.simulated_start.begin() + from, result.simulated_start.begin() + to})},
         {"simulated", Numbers({result.simulated.begin() + from, result.simulated.begin() + to})},
         {"weighted_residuals", Numbers(residuals)},
         {"autocorrelation", Numbers(Autocorrelation(residuals, lags))},
         {"autocorrelation_band", count > 0 ? 1.96 / std::sqrt(static_cast<double>(count)) : 0}});
    // Must advance by the full count, also for a series without lags, or the next series would
    // show this one's points.
    at += count;
  }
  j["series"] = series;

  nlohmann::json history = nlohmann::json::array();
  for (const IterationRecord& r : result.history) {
    // Records are written whether accepted or not; the flag tells them apart.
    history.push_back({{"round", r.round},
                       {"iteration", r.iteration},
                       {"objective", r.objective},
                       {"accepted", r.accepted},
                       {"seconds", r.seconds},
                       {"values", r.values}});
  }
  j["history"] = history;
  return j;
}

void WriteFitJson(const std::filesystem::path& dir, const nlohmann::json& json) {
  std::error_code ec;
  // With the error code this call does not throw. If the folder could not be made, the stream
  // fails to open and the check at the end reports it.
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path path = dir / kFitJsonName;
  std::ofstream out(path);
  out << json.dump(2) << '\n';
  // Closed before the check, so that a failure while flushing counts too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void PrintFitTable(const FitFile& fit, const FitResult& result, std::ostream& out) {
  // Rounded rather than cut, because a product such as 0.57 * 100 can fall just below the whole
  // number and would print as 56.
  const int pct = static_cast<int>(std::lround(result.confidence * 100));
  int width = static_cast<int>(std::string_view("parameter").size());
  for (const ParameterEstimate& e : result.parameters)
    width = std::max(width, static_cast<int>(e.name.size()));
  // Two blanks after the longest name or the heading: if no name is longer than "parameter", the
  // column is 11 wide.
  width += 2;
  out << std::left << std::setw(width) << "parameter" << std::right << std::setw(11) << "start"
      << std::setw(11) << "estimate" << std::setw(11) << "std error"
      << "   " << pct << " % interval\n";
  for (const ParameterEstimate& e : result.parameters) {
    std::string interval;
    // The order of the cases matters: a parameter held at its start was not estimated, so that
    // reason comes first. Among the others, a lower end that is not finite means that no interval
    // exists, and only then are the ends printed.
    if (!e.identifiable) {
      interval = "unbounded (not identifiable, held at its start)";
    } else if (!std::isfinite(e.lower)) {
      interval = "unbounded (singular information)";
    } else {
      interval =
          "[" + Shown(e.lower) + ", " + Shown(e.upper) + "]" + (e.at_bound ? " at a bound" : "");
      // The Fisher interval is shown after the profile's, so that the reader sees how far the two
      // differ.
      if (e.interval == IntervalMethod::kProfile) {
        interval += " profile";
        if (e.profile_lower_at_bound || e.profile_upper_at_bound)
          interval += " (reaches the bound)";
        // The Wald ends are used here because `lower` and `upper` hold the profile's in this case.
        interval += "; Fisher [" + Shown(e.wald_lower) + ", " + Shown(e.wald_upper) + "]";
      } else if (e.profiled) {
        // Reached when a profile was tried but the interval is not from it; the ends printed are
        // then the fallback and the reason follows.
        interval += " Fisher (profile failed: " + e.profile_failure + ")";
      }
    }
    out << std::left << std::setw(width) << e.name << std::right << std::setw(11) << Shown(e.start)
        << std::setw(11) << Shown(e.estimate) << std::setw(11) << Shown(e.standard_error) << "   "
        << interval << '\n';
  }
  for (const Subset& s : result.identifiability.subsets) {
    // Prints the subsets that FitJson marks as collinear: a NaN index fails this comparison and is
    // listed too.
    if (s.collinearity <= fit.collinearity_limit) continue;
    std::string names;
    for (int k : s.parameters)
      names += (names.empty() ? "" : ", ") + fit.parameters[static_cast<size_t>(k)].name;
    out << "collinear: {" << names << "} index " << Shown(s.collinearity) << " (limit "
        << Shown(fit.collinearity_limit) << ")\n";
  }
  // Leaves the line out when nothing was profiled. Refits and runs are separate figures, the first
  // summed over both sides of each profile, the second taken from the result.
  if (!result.profiles.empty()) {
    int refits = 0;
    for (const ParameterProfile& profile : result.profiles)
      refits += profile.lower.refits + profile.upper.refits;
    out << "profiles of " << result.profiles.size() << " parameters: " << refits << " refits, "
        << result.profile_runs << " runs, " << FormatSignificant(result.profile_seconds, 3)
        << " s\n";
  }
  // Without degrees of freedom the reduced chi-square is NAN and prints as "-". The termination
  // text appears only for a fit that did not converge.
  out << "objective " << Shown(result.objective_start) << " -> " << Shown(result.objective)
      << " over " << result.points << " points (reduced chi-square "
      << Shown(result.degrees_of_freedom > 0 ? result.objective / result.degrees_of_freedom : NAN)
      << "); " << result.history.size() << " iterations, " << result.runs << " runs on "
      << result.workers << " workers, " << FormatSignificant(result.seconds, 3) << " s"
      << (result.converged ? "" : "; not converged: " + result.termination) << '\n';
}

}  // namespace nerola::host::fit
