#include "host/fit/fit_plant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "host/description/file_messages.h"

namespace nerola::host::fit {
namespace {

constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// Reads the measured quantities at every output row of the Dynamic run.
class RowSampler : public RunObserver {
 public:
  explicit RowSampler(const std::vector<std::string>& names) : names_(names) {}

  void OnRunStart(const RunStart& start) override {
    probes_.clear();
    for (const std::string& n : names_) probes_.push_back(start.resolve(n));
    columns_.assign(names_.size(), {});
    times_.clear();
  }
  void OnOutputRow(double time) override {
    times_.push_back(time);
    for (size_t i = 0; i < probes_.size(); ++i) columns_[i].push_back(probes_[i].Read());
  }

  // Column `i` at `time`, linear between rows; NaN outside the rows.
  double At(size_t i, double time) const {
    if (times_.empty() || time < times_.front() || time > times_.back()) return kNotComputed;
    const auto upper = std::lower_bound(times_.begin(), times_.end(), time);
    const size_t k = static_cast<size_t>(upper - times_.begin());
    if (times_[k] == time || k == 0) return columns_[i][k];
    const double w = (time - times_[k - 1]) / (times_[k] - times_[k - 1]);
    return columns_[i][k - 1] + w * (columns_[i][k] - columns_[i][k - 1]);
  }

 private:
  const std::vector<std::string>& names_;
  std::vector<Probe> probes_;
  std::vector<double> times_;
  std::vector<std::vector<double>> columns_;
};

}  // namespace

FitPlant::FitPlant(const FitFile& fit, std::vector<MeasuredSeries> measured, DynamicRun run)
    : fit_(fit), measured_(std::move(measured)), run_(std::move(run)) {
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
    for (size_t at = 0; (at = message.find("factor '", at)) != std::string::npos;)
      message.replace(at, std::string_view("factor").size(), "parameter");
    throw DescriptionError(message);
  }
  for (const MeasuredSeries& s : measured_) {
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
        break;
      }
    }
  }
  errors.ThrowIfAny();
}

Description FitPlant::DescriptionFor(std::span<const double> values) const {
  Description d = plant_->DescriptionFor(values);
  if (fit_.relative_tolerance) d.solver.relative_tolerance = *fit_.relative_tolerance;
  return d;
}

std::optional<std::string> FitPlant::Check(std::span<const double> values) const {
  return plant_->Check(values);
}

study::RunOutcome FitPlant::Run(std::span<const double> values) {
  const auto start = std::chrono::steady_clock::now();
  study::RunOutcome outcome;
  outcome.outputs.assign(points_, kNotComputed);
  try {
    const Description d = DescriptionFor(values);
    RowSampler sampler(names_);
    const ExperimentResult result = run_(d, names_, sampler);
    if (!result.complete) {
      outcome.status = study::RunStatus::kFailed;
      outcome.message = result.message;
    } else {
      size_t at = 0;
      for (const MeasuredSeries& s : measured_) {
        const size_t column =
            static_cast<size_t>(std::find(names_.begin(), names_.end(), s.name) - names_.begin());
        for (double t : s.times) outcome.outputs[at++] = sampler.At(column, t);
      }
    }
  } catch (const std::exception& e) {
    outcome.status = study::RunStatus::kFailed;
    outcome.message = e.what();
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace nerola::host::fit
