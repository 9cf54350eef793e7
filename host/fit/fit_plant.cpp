/*
 * Turns a vector of parameter values into simulated values at the measured points: the values go
 * into the description, the handed-in `run_` runs it, and the rows a sampler collected are
 * interpolated. The constructor does once the checks that need the description, on names, starts
 * and measurement times. Run and RunWithSensitivities share RunSampled, which reports a failed run
 * in its outcome instead of throwing. Outputs and derivatives use the same point index, series
 * after series, so they match the measured values by position.
 */
#include "host/fit/fit_plant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "host/description/file_messages.h"

namespace nerola::host::fit {
namespace {

// NaN compares unequal even to itself, so this mark must be tested with std::isnan.
constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// Reads the measured quantities at every output row of the Dynamic run,
// and with sensitivities their derivatives by each parameter.
class RowSampler : public RunObserver {
 public:
  RowSampler(const std::vector<std::string>& names, size_t parameters)
      : names_(names), parameters_(parameters) {}

  // Drops what an earlier run left, so that rows and derivatives describe the run started last.
  // The probes are resolved anew because they come from this run's start.
  void OnRunStart(const RunStart& start) override {
    probes_.clear();
    for (const std::string& n : names_) probes_.push_back(start.resolve(n));
    columns_.assign(names_.size(), {});
    derivatives_.assign(parameters_, std::vector<std::vector<double>>(names_.size()));
    above_.assign(names_.size(), 0.0);
    times_.clear();
  }
  void OnOutputRow(double time) override {
    times_.push_back(time);
    for (size_t i = 0; i < probes_.size(); ++i) columns_[i].push_back(probes_[i].Read());
  }
  // Expects two calls per parameter and row: the one with positive delta stores its reads, the one
  // with negative delta then forms the central difference. With delta -0.01 and reads of 2.03
  // above and 1.99 below, the derivative is 0.04 / 0.02 = 2.
  void OnShiftedRow(double /*time*/, int parameter, double delta) override {
    if (delta > 0) {
      for (size_t i = 0; i < probes_.size(); ++i) above_[i] = probes_[i].Read();
      return;
    }
    for (size_t i = 0; i < probes_.size(); ++i)
      derivatives_[static_cast<size_t>(parameter)][i].push_back((above_[i] - probes_[i].Read()) /
                                                                (-2 * delta));
  }

  // Column `i` at `time`, linear between rows; NaN outside the rows.
  double At(size_t i, double time) const { return Interpolated(columns_[i], time); }
  // d column i / d parameter j at `time`, likewise.
  double DerivativeAt(size_t j, size_t i, double time) const {
    return Interpolated(derivatives_[j][i], time);
  }

 private:
  double Interpolated(const std::vector<double>& column, double time) const {
    // Rows and times are matched by index, so a column of another length, such as derivatives for
    // which no shifted rows came, gives NaN too.
    if (times_.empty() || column.size() != times_.size() || time < times_.front() ||
        time > times_.back())
      return kNotComputed;
    // The first row at or after `time`; the range check above guarantees that there is one.
    const auto upper = std::lower_bound(times_.begin(), times_.end(), time);
    const size_t k = static_cast<size_t>(upper - times_.begin());
    if (times_[k] == time || k == 0) return column[k];
    // Between rows at 1.0 and 1.5 with values 10 and 20, time 1.2 has w = 0.4 and gives 14.
    const double w = (time - times_[k - 1]) / (times_[k] - times_[k - 1]);
    return column[k - 1] + w * (column[k] - column[k - 1]);
  }

  // A reference: the list must outlive the sampler, as FitPlant's `names_` does.
  const std::vector<std::string>& names_;
  size_t parameters_;
  std::vector<Probe> probes_;
  std::vector<double> times_;
  std::vector<std::vector<double>> columns_;
  std::vector<std::vector<std::vector<double>>> derivatives_;  // [parameter][column][row]
  std::vector<double> above_;  // the reads at +h of the parameter being shifted
};

}  // namespace

// `fit_` refers to the caller's object, which must outlive this plant; the series and the run
// function are moved in.
FitPlant::FitPlant(const FitFile& fit, std::vector<MeasuredSeries> measured, DynamicRun run)
    : fit_(fit), measured_(std::move(measured)), run_(std::move(run)) {
  // Presents the fit as a study in which each parameter is a factor with itself as its one target,
  // so that PlantModel can resolve and check the names.
  study_.file = fit.file;
  study_.base_dir = fit.base_dir;
  study_.description = fit.description;
  study_.description_at = fit.description_at;
  study_.experiments = "both";
  study_.days = fit.days;
  study_.study_at = fit.fit_at;
  for (const FitParameter& p : fit.parameters) {
    study::Factor f;
    f.name = p.name;
    f.targets = {p.name};
    f.min = p.min;
    f.max = p.max;
    f.where = p.where;
    study_.factors.push_back(f);
  }
  try {
    plant_ = std::make_unique<study::PlantModel>(study_, nullptr);
  } catch (const DescriptionError& e) {
    // The study layer calls what it varies factors; here they are parameters.
    std::string message = e.what();
    // After a replacement `at` stands on "parameter '", which no longer matches, so the search
    // moves on and the loop ends.
    for (size_t at = 0; (at = message.find("factor '", at)) != std::string::npos;)
      message.replace(at, std::string_view("factor").size(), "parameter");
    throw DescriptionError(message);
  }
  for (const MeasuredSeries& s : measured_) {
    // Two series of the same quantity share one sampled column, while `points_` counts the points
    // of both.
    if (std::find(names_.begin(), names_.end(), s.name) == names_.end()) names_.push_back(s.name);
    points_ += s.values.size();
  }
  // Starts not given are the description's own values.
  const Description base =
      fit.description.empty() ? DefaultDescription() : ReadDescription(fit.description);
  FileErrors errors;
  for (const FitParameter& p : fit.parameters) {
    double value = kNotComputed;
    if (p.start) {
      value = *p.start;
    } else {
      for (const auto* list : {&base.params, &base.kernel_inputs}) {
        for (const SlotValue& v : *list) {
          if (v.symbol->name == p.name) value = v.value;
        }
      }
      if (std::isnan(value)) {
        errors.Add(p.where, "parameter " + Quoted(p.name) +
                                " is no parameter or constant input of the description: give "
                                "its 'start'");
      } else if (value < p.min || value > p.max) {
        errors.Add(p.where, "parameter " + Quoted(p.name) + ": the description's value " +
                                std::to_string(value) + " lies outside [min, max]; give a 'start'");
      }
    }
    // Pushed even after an error, to keep the index equal to the parameter's; ThrowIfAny below
    // stops a NaN start from leaving the constructor.
    start_.push_back(value);
  }
  // Every point must lie in the Dynamic run, where the plant is simulated.
  const double days = fit.days.value_or(base.dynamic.days);
  for (const MeasuredSeries& s : measured_) {
    for (size_t i = 0; i < s.times.size(); ++i) {
      if (s.times[i] < kRunStartDay || s.times[i] > kRunStartDay + days) {
        errors.Add({s.file, s.lines[i], 1}, "day " + std::to_string(s.times[i]) +
                                                " lies outside the Dynamic run (day 0 to " +
                                                std::to_string(days) + ")");
        // One message per series is enough, at the first point outside.
        break;
      }
    }
  }
  errors.ThrowIfAny();
  // The two lists stay parallel: entry k of `sensitive_symbols_` is the symbol of parameter
  // `sensitive_[k]`.
  for (size_t j = 0; j < fit.parameters.size(); ++j) {
    const symbols::Symbol* symbol = symbols::Find(fit.parameters[j].name);
    if (symbol == nullptr) continue;
    if (symbol->array != layout::Array::Params && symbol->array != layout::Array::AlgVars) continue;
    sensitive_.push_back(static_cast<int>(j));
    sensitive_symbols_.push_back(symbol);
  }
}

Description FitPlant::DescriptionFor(std::span<const double> values) const {
  Description d = plant_->DescriptionFor(values);
  // Set after the values are written, so the fit's tolerance wins over the description's.
  if (fit_.relative_tolerance) d.solver.relative_tolerance = *fit_.relative_tolerance;
  return d;
}

std::optional<std::string> FitPlant::Check(std::span<const double> values) const {
  return plant_->Check(values);
}

study::RunOutcome FitPlant::Run(std::span<const double> values) {
  std::vector<std::vector<double>> none;
  return RunSampled(values, false, none);
}

study::RunOutcome FitPlant::RunWithSensitivities(std::span<const double> values,
                                                 std::vector<std::vector<double>>& derivatives) {
  return RunSampled(values, true, derivatives);
}

study::RunOutcome FitPlant::RunSampled(std::span<const double> values, bool sensitivities,
                                       std::vector<std::vector<double>>& derivatives) {
  const auto start = std::chrono::steady_clock::now();
  study::RunOutcome outcome;
  // Full length and NaN from the start, so a failed run leaves no point that looks simulated.
  outcome.outputs.assign(points_, kNotComputed);
  const size_t parameters = sensitivities ? sensitive_symbols_.size() : 0;
  derivatives.assign(parameters, std::vector<double>(points_, kNotComputed));
  static const std::vector<const symbols::Symbol*> kNone;
  try {
    const Description d = DescriptionFor(values);
    RowSampler sampler(names_, parameters);
    const ExperimentResult result =
        run_(d, names_, sampler, sensitivities ? sensitive_symbols_ : kNone);
    if (!result.complete) {
      outcome.status = study::RunStatus::kFailed;
      outcome.message = result.message;
    } else {
      // Counts points across the series: after a series of 3 points, the next one starts at index
      // 3.
      size_t at = 0;
      for (const MeasuredSeries& s : measured_) {
        const size_t column =
            static_cast<size_t>(std::find(names_.begin(), names_.end(), s.name) - names_.begin());
        for (double t : s.times) {
          for (size_t j = 0; j < parameters; ++j)
            derivatives[j][at] = sampler.DerivativeAt(j, column, t);
          // `at` advances only here, after the derivatives of the same point are stored.
          outcome.outputs[at++] = sampler.At(column, t);
        }
      }
    }
  } catch (const std::exception& e) {
    // A description that fails its checks for these values ends here as well, as a failed run with
    // its message.
    outcome.status = study::RunStatus::kFailed;
    outcome.message = e.what();
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace nerola::host::fit
