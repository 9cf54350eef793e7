#include "host/fit/estimator.h"

#include <ceres/ceres.h>

#include <boost/math/distributions/normal.hpp>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "host/common/number_format.h"
#include "host/study/scheduler.h"

namespace nerola::host::fit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The Fisher information is singular, for the interval, when its smallest
// eigenvalue is below this fraction of its largest.
constexpr double kSingularInformation = 1e-12;
// Levenberg-Marquardt stops when the objective changes by less than this
// fraction in a step, or the scaled parameters by less than this: the runs'
// own tolerances make the objective no finer (a change of 1e-5 of an
// objective near the point count is well below the one unit that matters).
constexpr double kFunctionTolerance = 1e-5;
constexpr double kParameterTolerance = 1e-4;
// The relative part of a measurement's error is taken of the simulated value:
// weights from the noisy measured value itself favour the low readings and
// bias the fit by about relative_error^2 of the level, which hundreds of
// points resolve. The weights come from the start's simulation, then again
// from the estimate's, and the fit is repeated until no standard deviation
// moves by more than this fraction (or for so many rounds).
constexpr double kSettledWeights = 0.01;
constexpr int kWeightRounds = 3;
// A parameter's Fisher interval is checked by the objective at its two ends
// (the others moved along the covariance's line): where the quadratic
// holds, it has risen by z^2 there; off by more than this fraction, the
// parameter is profiled. So is one whose correlation with another exceeds
// kProfileCorrelation: along such a valley the line the covariance draws
// may miss the bend that the profile follows.
constexpr double kQuadraticTolerance = 0.1;
constexpr double kProfileCorrelation = 0.9;
// The runs' integrator tolerances move the objective by a few hundredths
// from one set of values to a nearby one; a profile's end is placed to
// about 2 z kProfileRootTolerance (0.08) of the objective. A refit stops at
// a rejected step that raises it by less than this.
constexpr double kRefitNoise = 0.05;
// The fit is finished when the Gauss-Newton step from the estimate is below
// this many standard errors (so the interval's centre is off by no more),
// after at most so many steps; a step is halved down to this fraction.
constexpr double kSettledStep = 0.05;
constexpr int kMostFinishingSteps = 5;
constexpr double kSmallestFinishingFraction = 1.0 / 16;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs of the plant at sets of parameter values, all of one request at once
// on the workers, with the last point's runs kept: Levenberg-Marquardt asks
// for the Jacobian at the point whose residuals it has just had.
class Evaluator {
 public:
  Evaluator(const FitFile& fit, FitPlant& plant, int workers)
      : fit_(fit), plant_(plant), workers_(workers) {
    for (const MeasuredSeries& s : plant.measured()) {
      for (size_t i = 0; i < s.values.size(); ++i) {
        measured_.push_back(s.values[i]);
        sds_.push_back(s.sds[i]);
        absolute_.push_back(s.sd);
        relative_.push_back(s.relative_error);
      }
    }
    for (size_t j = 0; j < fit.parameters.size(); ++j) {
      if (fit.parameters[j].prior_sd) priors_.push_back(static_cast<int>(j));
    }
  }

  size_t points() const { return measured_.size(); }
  const std::vector<double>& sds() const { return sds_; }

  // Takes the relative part of each standard deviation of `simulated`
  // rather than of the measured value; returns the largest relative change
  // of a standard deviation.
  double WeightBy(const std::vector<double>& simulated) {
    double change = 0;
    for (size_t i = 0; i < sds_.size(); ++i) {
      const double sd = std::hypot(absolute_[i], relative_[i] * simulated[i]);
      if (!(sd > 0)) continue;  // a simulated 0 with only a relative error: keep the measured's
      change = std::max(change, std::fabs(sd - sds_[i]) / sds_[i]);
      sds_[i] = sd;
    }
    columns_.clear();
    return change;
  }
  size_t residual_count() const { return measured_.size() + priors_.size(); }
  long runs() const { return runs_; }

  // The simulated values at `theta`; false when the run failed.
  bool Simulate(const std::vector<double>& theta, std::vector<double>& simulated) {
    if (theta != theta_) {
      std::vector<std::vector<double>> out;
      if (!RunAll({theta}, out)) return false;
      Remember(theta, out[0]);
    }
    simulated = simulated_;
    return true;
  }

  // The weighted residuals at `theta`, the priors' after the points'.
  bool Residuals(const std::vector<double>& theta, std::vector<double>& r) {
    std::vector<double> sim;
    if (!Simulate(theta, sim)) return false;
    ResidualsOf(theta, sim, r);
    return true;
  }

  // The objective at each of `sets`, all runs at once; false when one failed.
  bool Objectives(const std::vector<std::vector<double>>& sets, std::vector<double>& objectives) {
    std::vector<std::vector<double>> out;
    if (!RunAll(sets, out)) return false;
    objectives.clear();
    std::vector<double> r;
    for (size_t s = 0; s < sets.size(); ++s) {
      ResidualsOf(sets[s], out[s], r);
      double sum = 0;
      for (double v : r) sum += v * v;
      objectives.push_back(sum);
    }
    return true;
  }

  void ResidualsOf(const std::vector<double>& theta, const std::vector<double>& sim,
                   std::vector<double>& r) const {
    r.resize(residual_count());
    for (size_t i = 0; i < measured_.size(); ++i) r[i] = (sim[i] - measured_[i]) / sds_[i];
    for (size_t k = 0; k < priors_.size(); ++k) {
      const FitParameter& p = fit_.parameters[static_cast<size_t>(priors_[k])];
      r[measured_.size() + k] =
          (theta[static_cast<size_t>(priors_[k])] - *p.prior_mean) / *p.prior_sd;
    }
  }

  // d r / d theta_j for the parameters `columns` (rows: the residuals).
  // A point not run yet is run in the same set of runs as its quotients.
  bool Jacobian(const std::vector<double>& theta, const std::vector<int>& columns,
                Eigen::MatrixXd& jacobian) {
    if (fit_.jacobian == JacobianSource::kSensitivities) {
      // The base run first: the sensitivities' columns belong to it.
      std::vector<double> base;
      if (!Simulate(theta, base)) return false;
      if (!SensitivityColumns(theta, columns)) return false;
    }
    const bool known = theta == theta_;
    if (!known) columns_.clear();
    struct Quotient {
      int column;
      int low = -1, high = -1;  // runs; -1: the base point
      double from = 0, to = 0;
    };
    std::vector<std::vector<double>> sets;
    std::vector<Quotient> quotients;
    for (int j : columns) {
      if (columns_.count(j) != 0) continue;
      const FitParameter& p = fit_.parameters[static_cast<size_t>(j)];
      const double value = theta[static_cast<size_t>(j)];
      const double h = fit_.step * (value != 0 ? std::fabs(value) : p.max - p.min);
      Quotient q{j};
      q.from = fit_.differences == Differences::kCentral ? value - h : value;
      q.to = value + h;
      if (q.to > p.max) {
        q.to = value;
        q.from = value - h;
      } else if (q.from < p.min) {
        q.from = value;
      }
      for (auto [at, run] : {std::pair{q.from, &q.low}, std::pair{q.to, &q.high}}) {
        if (at == value) continue;
        std::vector<double> set = theta;
        set[static_cast<size_t>(j)] = at;
        *run = static_cast<int>(sets.size());
        sets.push_back(set);
      }
      quotients.push_back(q);
    }
    const size_t base_run = sets.size();
    if (!known) sets.push_back(theta);
    std::vector<std::vector<double>> out;
    if (!sets.empty() && !RunAll(sets, out)) return false;
    if (!known) Remember(theta, out[base_run]);
    const std::vector<double>& base = simulated_;
    for (const Quotient& q : quotients) {
      const std::vector<double>& low = q.low < 0 ? base : out[static_cast<size_t>(q.low)];
      const std::vector<double>& high = q.high < 0 ? base : out[static_cast<size_t>(q.high)];
      std::vector<double> derivative(measured_.size());
      for (size_t i = 0; i < measured_.size(); ++i)
        derivative[i] = (high[i] - low[i]) / (q.to - q.from);
      columns_[q.column] = Column(q.column, derivative);
    }
    jacobian.resize(static_cast<Eigen::Index>(residual_count()),
                    static_cast<Eigen::Index>(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k)
      jacobian.col(static_cast<Eigen::Index>(k)) = columns_.at(columns[k]);
    return true;
  }

 private:
  // The Jacobian's column of parameter j from d simulated / d theta_j.
  Eigen::VectorXd Column(int j, const std::vector<double>& derivative) const {
    Eigen::VectorXd column = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(residual_count()));
    for (size_t i = 0; i < measured_.size(); ++i)
      column[static_cast<Eigen::Index>(i)] = derivative[i] / sds_[i];
    for (size_t k = 0; k < priors_.size(); ++k) {
      if (priors_[k] == j)
        column[static_cast<Eigen::Index>(measured_.size() + k)] =
            1.0 / *fit_.parameters[static_cast<size_t>(j)].prior_sd;
    }
    return column;
  }

  // The columns of `columns` whose parameters a run can carry
  // sensitivities of, from one run with them (in this process: one run
  // needs no workers); the others are left to the differences.
  bool SensitivityColumns(const std::vector<double>& theta, const std::vector<int>& columns) {
    const std::vector<int>& sensitive = plant_.sensitive();
    bool wanted = false;
    for (int j : columns) {
      if (columns_.count(j) == 0 &&
          std::find(sensitive.begin(), sensitive.end(), j) != sensitive.end())
        wanted = true;
    }
    if (!wanted) return true;
    std::vector<std::vector<double>> derivatives;
    const study::RunOutcome outcome = plant_.RunWithSensitivities(theta, derivatives);
    ++runs_;
    if (study::StopRequested()) throw std::runtime_error("the fit was stopped");
    if (outcome.status != study::RunStatus::kOk) {
      message_ = outcome.message;
      return false;
    }
    for (size_t k = 0; k < sensitive.size(); ++k) {
      if (columns_.count(sensitive[k]) == 0)
        columns_[sensitive[k]] = Column(sensitive[k], derivatives[k]);
    }
    return true;
  }

  void Remember(const std::vector<double>& theta, const std::vector<double>& simulated) {
    theta_ = theta;
    simulated_ = simulated;
    columns_.clear();
  }

  bool RunAll(const std::vector<std::vector<double>>& sets, std::vector<std::vector<double>>& out) {
    study::Design design;
    design.factors = static_cast<int>(fit_.parameters.size());
    design.values = sets;
    std::vector<std::int64_t> pending(sets.size());
    std::iota(pending.begin(), pending.end(), 0);
    out.assign(sets.size(), {});
    bool ok = true;
    const bool finished =
        study::RunOnLocalWorkers(plant_, design, pending, workers_,
                                 [&](std::int64_t sample, const study::RunOutcome& outcome) {
                                   ++runs_;
                                   if (outcome.status != study::RunStatus::kOk) {
                                     ok = false;
                                     message_ = outcome.message;
                                   }
                                   out[static_cast<size_t>(sample)] = outcome.outputs;
                                 });
    if (!finished) throw std::runtime_error("the fit was stopped");
    return ok;
  }

 public:
  const std::string& message() const { return message_; }

 private:
  const FitFile& fit_;
  FitPlant& plant_;
  int workers_;
  std::vector<double> measured_, sds_, absolute_, relative_;
  std::vector<int> priors_;
  long runs_ = 0;
  std::string message_;
  std::vector<double> theta_, simulated_;   // the last point run
  std::map<int, Eigen::VectorXd> columns_;  // its Jacobian's columns
};

// The residuals of the estimated parameters, scaled by their starts so that
// Levenberg-Marquardt sees numbers of one size; the others held.
class PlantCost : public ceres::CostFunction {
 public:
  PlantCost(Evaluator& evaluator, std::vector<double> held, std::vector<int> estimated,
            std::vector<double> scales)
      : evaluator_(evaluator),
        held_(std::move(held)),
        estimated_(std::move(estimated)),
        scales_(std::move(scales)) {
    set_num_residuals(static_cast<int>(evaluator.residual_count()));
    mutable_parameter_block_sizes()->push_back(static_cast<int>(estimated_.size()));
  }

  std::vector<double> Theta(const double* x) const {
    std::vector<double> theta = held_;
    for (size_t k = 0; k < estimated_.size(); ++k)
      theta[static_cast<size_t>(estimated_[k])] = x[k] * scales_[k];
    return theta;
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const std::vector<double> theta = Theta(parameters[0]);
    // The Jacobian first: a point not run yet is then run with its quotients.
    Eigen::MatrixXd j;
    const bool jacobian = jacobians != nullptr && jacobians[0] != nullptr;
    if (jacobian && !evaluator_.Jacobian(theta, estimated_, j)) return false;
    std::vector<double> r;
    if (!evaluator_.Residuals(theta, r)) return false;
    std::copy(r.begin(), r.end(), residuals);
    if (jacobian) {
      const size_t p = estimated_.size();
      for (Eigen::Index i = 0; i < j.rows(); ++i) {
        for (size_t k = 0; k < p; ++k)
          jacobians[0][static_cast<size_t>(i) * p + k] =
              j(i, static_cast<Eigen::Index>(k)) * scales_[k];
      }
    }
    return true;
  }

 private:
  Evaluator& evaluator_;
  std::vector<double> held_;
  std::vector<int> estimated_;
  std::vector<double> scales_;
};

class History : public ceres::IterationCallback {
 public:
  History(const PlantCost& cost, const double* x, FitResult& result, Clock::time_point start,
          std::ostream* progress, int round)
      : cost_(cost), x_(x), result_(result), start_(start), progress_(progress), round_(round) {}

  ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
    IterationRecord r;
    r.round = round_;
    r.iteration = s.iteration;
    r.objective = 2 * s.cost;
    r.accepted = s.step_is_successful;
    r.seconds = Seconds(start_);
    r.values = cost_.Theta(x_);
    if (progress_ != nullptr) {
      *progress_ << "iteration " << r.iteration << ": objective "
                 << FormatSignificant(r.objective, 6) << (r.accepted ? "" : " (step rejected)")
                 << ", " << FormatSignificant(r.seconds, 3) << " s\n";
    }
    result_.history.push_back(std::move(r));
    return ceres::SOLVER_CONTINUE;
  }

 private:
  const PlantCost& cost_;
  const double* x_;
  FitResult& result_;
  Clock::time_point start_;
  std::ostream* progress_;
  int round_;
};

// Ends a profile's refit at the first step that raises the objective by
// less than kRefitNoise: the refit starts where the tries so far put the
// minimum, and a step from there that cannot lower the objective finds it
// at its minimum within the runs' own noise. Levenberg-Marquardt would
// shrink its region and try again, a run per try, until its step is
// below the parameter tolerance.
class StopAtNoise : public ceres::IterationCallback {
 public:
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
    const double rise = -2 * s.cost_change;  // of the objective, 2 * cost
    if (s.iteration > 0 && !s.step_is_successful && rise < kRefitNoise)
      return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
    return ceres::SOLVER_CONTINUE;
  }
};

double Objective(const std::vector<double>& r) {
  double sum = 0;
  for (double v : r) sum += v * v;
  return sum;
}

// The others fitted with the parameters `free` let go from `from`.
using RefitOthers = std::function<std::vector<double>(const std::vector<double>& from,
                                                      const std::vector<int>& free)>;

// The checks of the Fisher intervals and the profiles of the parameters
// they do not trust (or of all, or none, as the fit file says): the
// objective at both ends of each Fisher interval, the others moved along
// the covariance's line, all in one set of runs; then a profile per
// parameter whose ends rise by other than z^2 within kQuadraticTolerance, whose
// line leaves the bounds, or that correlates with another beyond
// kProfileCorrelation.
void ProfileIntervals(const FitFile& fit, Evaluator& evaluator, const std::vector<double>& theta,
                      const std::vector<int>& estimated, const Eigen::MatrixXd& covariance,
                      FitResult& result, std::ostream* progress, const RefitOthers& refit) {
  if (fit.profile == ProfileChoice::kNone) return;
  const Clock::time_point start = Clock::now();
  const long runs_before = evaluator.runs();
  const double z = result.quantile;
  const size_t q = estimated.size();
  std::vector<std::vector<double>> directions(q, std::vector<double>(theta.size(), 0.0));
  for (size_t a = 0; a < q; ++a) {
    const auto ia = static_cast<Eigen::Index>(a);
    for (size_t b = 0; b < q; ++b)
      directions[a][static_cast<size_t>(estimated[b])] =
          covariance(static_cast<Eigen::Index>(b), ia) / covariance(ia, ia);
  }

  // The Fisher ends on the covariance's line, those within the bounds run.
  std::vector<std::vector<double>> sets;
  std::vector<std::pair<size_t, int>> set_of;  // (estimated index, side)
  std::vector<bool> leaves_bounds(q, false);
  for (size_t a = 0; a < q; ++a) {
    ParameterEstimate& e = result.parameters[static_cast<size_t>(estimated[a])];
    for (const int side : {-1, 1}) {
      std::vector<double> at = theta;
      bool inside = true;
      for (size_t j = 0; j < theta.size(); ++j) {
        at[j] += side * z * e.standard_error * directions[a][j];
        inside = inside && at[j] >= fit.parameters[j].min && at[j] <= fit.parameters[j].max;
      }
      if (!inside) {
        leaves_bounds[a] = true;
        continue;
      }
      sets.push_back(at);
      set_of.emplace_back(a, side);
    }
  }
  std::vector<double> objectives;
  const bool ends_ran = evaluator.Objectives(sets, objectives);
  if (ends_ran) {
    for (size_t s = 0; s < sets.size(); ++s) {
      ParameterEstimate& e = result.parameters[static_cast<size_t>(estimated[set_of[s].first])];
      const double rise = objectives[s] - result.objective;
      (set_of[s].second < 0 ? e.wald_end_rise_lower : e.wald_end_rise_upper) = rise;
    }
  }

  for (size_t a = 0; a < q; ++a) {
    const auto k = static_cast<size_t>(estimated[a]);
    ParameterEstimate& e = result.parameters[k];
    std::string reason;
    size_t partner = a;
    double most = 0;
    for (size_t b = 0; b < q; ++b) {
      if (b != a && std::fabs(result.correlation[a][b]) > most) {
        most = std::fabs(result.correlation[a][b]);
        partner = b;
      }
    }
    const auto off = [&](double rise) {
      return std::isfinite(rise) && std::fabs(rise / (z * z) - 1) > kQuadraticTolerance;
    };
    if (most > kProfileCorrelation) {
      reason = "correlation " + FormatSignificant(result.correlation[a][partner], 3) + " with " +
               result.parameters[static_cast<size_t>(estimated[partner])].name;
    } else if (leaves_bounds[a]) {
      reason = "the Fisher interval's line leaves the bounds";
    } else if (!ends_ran) {
      reason = "a run at the Fisher interval's ends failed";
    } else if (off(e.wald_end_rise_lower) || off(e.wald_end_rise_upper)) {
      reason = "the objective rises by " + FormatSignificant(e.wald_end_rise_lower, 3) + " and " +
               FormatSignificant(e.wald_end_rise_upper, 3) +
               " at the Fisher interval's ends, not the quadratic's " + FormatSignificant(z * z, 3);
    } else if (fit.profile == ProfileChoice::kAll) {
      reason = "every parameter is profiled";
    } else {
      continue;
    }
    ProfileSetup setup;
    setup.parameter = static_cast<int>(k);
    setup.estimate = theta;
    setup.objective = result.objective;
    setup.standard_error = e.standard_error;
    setup.quantile = z;
    setup.direction = directions[a];
    for (const FitParameter& fp : fit.parameters) {
      setup.min.push_back(fp.min);
      setup.max.push_back(fp.max);
    }
    std::vector<int> free;
    for (int j : estimated) {
      if (j != static_cast<int>(k)) free.push_back(j);
    }
    const ParameterProfile profile = ProfileParameter(setup, [&](const std::vector<double>& from) {
      const std::vector<double> at = free.empty() ? from : refit(from, free);
      std::vector<double> r;
      if (!evaluator.Residuals(at, r)) return std::optional<ProfilePoint>();
      return std::optional<ProfilePoint>(ProfilePoint{at[k], Objective(r), at});
    });
    e.profiled = true;
    e.profile_reason = reason;
    e.profile_lower = profile.lower.value;
    e.profile_upper = profile.upper.value;
    e.profile_lower_at_bound = profile.lower.at_bound;
    e.profile_upper_at_bound = profile.upper.at_bound;
    e.profile_failure = profile.failure;
    if (profile.failure.empty()) {
      e.lower = e.profile_lower;
      e.upper = e.profile_upper;
      e.interval = IntervalMethod::kProfile;
    }
    if (progress != nullptr) {
      *progress << "profile of " << e.name << " (" << reason << "): ";
      if (profile.failure.empty()) {
        *progress << "[" << FormatSignificant(e.lower, 6) << ", " << FormatSignificant(e.upper, 6)
                  << "]";
      } else {
        *progress << profile.failure << "; the Fisher interval stands";
      }
      *progress << ", " << profile.lower.refits + profile.upper.refits << " refits, "
                << FormatSignificant(Seconds(start), 3) << " s\n";
    }
    result.profiles.push_back(profile);
  }
  result.profile_runs = evaluator.runs() - runs_before;
  result.profile_seconds = Seconds(start);
}

}  // namespace

std::vector<double> Autocorrelation(const std::vector<double>& x, int max_lag) {
  const size_t n = x.size();
  std::vector<double> rho;
  if (n == 0) return rho;
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
  double c0 = 0;
  for (double v : x) c0 += (v - mean) * (v - mean);
  for (int k = 0; k <= max_lag && static_cast<size_t>(k) < n; ++k) {
    double c = 0;
    for (size_t t = 0; t + static_cast<size_t>(k) < n; ++t)
      c += (x[t] - mean) * (x[t + static_cast<size_t>(k)] - mean);
    rho.push_back(c0 > 0 ? c / c0 : kNaN);
  }
  return rho;
}

FitResult Estimate(const FitFile& fit, FitPlant& plant, const EstimatorOptions& options) {
  const Clock::time_point start = Clock::now();
  FitResult result;
  result.workers = options.workers > 0
                       ? options.workers
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  result.confidence = fit.confidence;
  const std::string differences =
      std::string(fit.differences == Differences::kCentral ? "central" : "forward") +
      " differences, relative step " + FormatRoundTrip(fit.step);
  if (fit.jacobian == JacobianSource::kDifferences) {
    result.jacobian_method = differences;
  } else {
    result.jacobian_method = "forward sensitivities (CVODES, staggered)";
    if (plant.sensitive().size() < fit.parameters.size())
      result.jacobian_method += "; " + differences + " for the parameters that are no plant symbol";
  }
  Evaluator evaluator(fit, plant, result.workers);
  const size_t p = fit.parameters.size();
  const size_t n = evaluator.points();
  const std::vector<double> theta0 = plant.start();

  // Before the fit: the start's residuals and every parameter's
  // sensitivity, with the relative errors taken of the start's simulation.
  if (!evaluator.Simulate(theta0, result.simulated_start))
    throw std::runtime_error("the plant does not run at the start values: " + evaluator.message());
  evaluator.WeightBy(result.simulated_start);
  std::vector<double> r0;
  evaluator.Residuals(theta0, r0);
  result.objective_start = Objective(r0);
  std::vector<int> all(p);
  std::iota(all.begin(), all.end(), 0);
  Eigen::MatrixXd j0;
  if (!evaluator.Jacobian(theta0, all, j0))
    throw std::runtime_error("a run for the sensitivities failed: " + evaluator.message());
  result.identifiability = AnalyseIdentifiability(j0.topRows(static_cast<Eigen::Index>(n)), theta0);
  result.identifiability_seconds = Seconds(start);

  std::vector<int> estimated;
  std::vector<bool> identifiable(p, true);
  for (const ParameterSensitivity& s : result.identifiability.ranking)
    identifiable[static_cast<size_t>(s.parameter)] = s.identifiable;
  // Levenberg-Marquardt scales each parameter by its start, so that it sees
  // numbers of one size.
  std::vector<double> scale(p);
  for (size_t j = 0; j < p; ++j) {
    const FitParameter& fp = fit.parameters[j];
    scale[j] = theta0[j] != 0 ? std::fabs(theta0[j]) : fp.max - fp.min;
    if (identifiable[j]) estimated.push_back(static_cast<int>(j));
  }

  // Levenberg-Marquardt over the parameters `free` from `theta`, the others
  // held, with the weights as they are; the fit's own rounds go into the
  // history (`round` >= 0), a profile's refits (round < 0) do not.
  struct Solved {
    std::vector<double> theta;
    bool converged = false;
    std::string termination;
  };
  const auto solve = [&](const std::vector<double>& theta, const std::vector<int>& free,
                         int round) {
    std::vector<double> x, scales;
    for (int j : free) {
      scales.push_back(scale[static_cast<size_t>(j)]);
      x.push_back(theta[static_cast<size_t>(j)] / scales.back());
    }
    auto* cost = new PlantCost(evaluator, theta, free, scales);
    ceres::Problem problem;
    problem.AddResidualBlock(cost, nullptr, x.data());
    for (size_t k = 0; k < free.size(); ++k) {
      const FitParameter& fp = fit.parameters[static_cast<size_t>(free[k])];
      problem.SetParameterLowerBound(x.data(), static_cast<int>(k), fp.min / scales[k]);
      problem.SetParameterUpperBound(x.data(), static_cast<int>(k), fp.max / scales[k]);
    }
    ceres::Solver::Options solver;
    solver.minimizer_type = ceres::TRUST_REGION;
    solver.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    solver.linear_solver_type = ceres::DENSE_QR;
    solver.max_num_iterations = fit.max_iterations;
    solver.function_tolerance = kFunctionTolerance;
    solver.parameter_tolerance = kParameterTolerance;
    solver.logging_type = ceres::SILENT;
    solver.num_threads = 1;
    solver.update_state_every_iteration = true;
    History history(*cost, x.data(), result, start, options.progress, round);
    StopAtNoise stop_at_noise;
    solver.callbacks.push_back(round >= 0 ? static_cast<ceres::IterationCallback*>(&history)
                                          : &stop_at_noise);
    ceres::Solver::Summary summary;
    ceres::Solve(solver, &problem, &summary);
    if (study::StopRequested()) throw std::runtime_error("the fit was stopped");
    return Solved{cost->Theta(x.data()), summary.termination_type == ceres::CONVERGENCE,
                  summary.message};
  };

  std::vector<double> theta = theta0;
  if (!estimated.empty()) {
    for (int round = 0; round < kWeightRounds; ++round) {
      const Solved solved = solve(theta, estimated, round);
      theta = solved.theta;
      result.converged = solved.converged;
      result.termination = solved.termination;
      std::vector<double> simulated;
      if (!evaluator.Simulate(theta, simulated))
        throw std::runtime_error("the plant does not run at the estimate: " + evaluator.message());
      if (evaluator.WeightBy(simulated) < kSettledWeights) break;
      if (options.progress != nullptr)
        *options.progress << "weights taken again of the simulated values at the estimate\n";
    }
  } else {
    result.converged = true;
    result.termination = "no parameter the data can identify: nothing estimated";
  }

  // Levenberg-Marquardt stops on a small change of the objective, which
  // along a long valley (two parameters correlated near 1) can leave the
  // estimate a fifth of a standard error short of the minimum, and the last
  // weights move the minimum again: Gauss-Newton steps at the final weights
  // finish it, until the step is below kSettledStep standard errors in the
  // information's metric (sqrt(step' F step)), each step halved while the
  // objective does not fall.
  if (!estimated.empty()) {
    const int round = result.history.empty() ? 0 : result.history.back().round + 1;
    for (int step = 0;; ++step) {
      Eigen::MatrixXd j;
      std::vector<double> r;
      if (!evaluator.Jacobian(theta, estimated, j) || !evaluator.Residuals(theta, r))
        throw std::runtime_error("a run for the Jacobian at the estimate failed: " +
                                 evaluator.message());
      const Eigen::Map<const Eigen::VectorXd> residuals(r.data(),
                                                        static_cast<Eigen::Index>(r.size()));
      const Eigen::VectorXd delta = -j.colPivHouseholderQr().solve(residuals);
      result.step_to_minimum = (j * delta).norm();
      if (!std::isfinite(result.step_to_minimum) || result.step_to_minimum < kSettledStep ||
          step == kMostFinishingSteps)
        break;
      const double objective = Objective(r);
      bool taken = false;
      for (double t = 1; t >= kSmallestFinishingFraction && !taken; t /= 2) {
        std::vector<double> next = theta;
        for (size_t k = 0; k < estimated.size(); ++k) {
          const auto i = static_cast<size_t>(estimated[k]);
          next[i] = std::clamp(theta[i] + t * delta[static_cast<Eigen::Index>(k)],
                               fit.parameters[i].min, fit.parameters[i].max);
        }
        std::vector<double> rn;
        if (!evaluator.Residuals(next, rn) || !(Objective(rn) < objective)) continue;
        theta = next;
        taken = true;
        result.finishing_steps = step + 1;
        IterationRecord record;
        record.round = round;
        record.iteration = step;
        record.objective = Objective(rn);
        record.seconds = Seconds(start);
        record.values = theta;
        if (options.progress != nullptr)
          *options.progress << "finishing step " << step + 1 << ": objective "
                            << FormatSignificant(record.objective, 6) << ", "
                            << FormatSignificant(record.seconds, 3) << " s\n";
        result.history.push_back(std::move(record));
      }
      if (!taken) break;
    }
  }

  // At the estimate: the residuals and the Fisher information.
  std::vector<double> r;
  if (!evaluator.Residuals(theta, r))
    throw std::runtime_error("the plant does not run at the estimate: " + evaluator.message());
  evaluator.Simulate(theta, result.simulated);
  result.sds = evaluator.sds();
  result.weighted_residuals.assign(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
  result.objective = Objective(r);
  result.points = static_cast<int>(n);
  result.degrees_of_freedom = static_cast<int>(n) - static_cast<int>(estimated.size());
  result.quantile = boost::math::quantile(boost::math::normal(), 0.5 + fit.confidence / 2);
  Eigen::MatrixXd covariance;
  bool bounded = false;
  if (!estimated.empty()) {
    Eigen::MatrixXd j;
    if (!evaluator.Jacobian(theta, estimated, j))
      throw std::runtime_error("a run for the Jacobian at the estimate failed: " +
                               evaluator.message());
    const Eigen::MatrixXd information = j.transpose() * j;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(information);
    const double largest = eigen.eigenvalues().maxCoeff();
    bounded = largest > 0 && eigen.eigenvalues().minCoeff() > kSingularInformation * largest;
    if (bounded)
      covariance = eigen.eigenvectors() * eigen.eigenvalues().cwiseInverse().asDiagonal() *
                   eigen.eigenvectors().transpose();
  }
  for (size_t j = 0; j < p; ++j) {
    const FitParameter& fp = fit.parameters[j];
    ParameterEstimate e;
    e.name = fp.name;
    e.min = fp.min;
    e.max = fp.max;
    e.start = theta0[j];
    e.estimate = theta[j];
    e.identifiable = identifiable[j];
    e.at_bound = identifiable[j] && (theta[j] <= fp.min || theta[j] >= fp.max);
    const auto k = std::find(estimated.begin(), estimated.end(), static_cast<int>(j));
    if (bounded && k != estimated.end()) {
      const auto i = static_cast<Eigen::Index>(k - estimated.begin());
      e.standard_error = std::sqrt(covariance(i, i));
      e.wald_lower = e.estimate - result.quantile * e.standard_error;
      e.wald_upper = e.estimate + result.quantile * e.standard_error;
      e.lower = e.wald_lower;
      e.upper = e.wald_upper;
      e.interval = IntervalMethod::kFisher;
    }
    result.parameters.push_back(e);
  }
  const size_t q = estimated.size();
  result.correlation.assign(q, std::vector<double>(q, kNaN));
  if (bounded) {
    for (size_t a = 0; a < q; ++a) {
      for (size_t b = 0; b < q; ++b) {
        const auto ia = static_cast<Eigen::Index>(a), ib = static_cast<Eigen::Index>(b);
        result.correlation[a][b] =
            covariance(ia, ib) / std::sqrt(covariance(ia, ia) * covariance(ib, ib));
      }
    }
    ProfileIntervals(fit, evaluator, theta, estimated, covariance, result, options.progress,
                     [&](const std::vector<double>& from, const std::vector<int>& free) {
                       return solve(from, free, -1).theta;
                     });
  }
  result.runs = evaluator.runs();
  result.seconds = Seconds(start);
  return result;
}

}  // namespace nerola::host::fit
