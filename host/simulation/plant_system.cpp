#include "host/simulation/plant_system.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nerola::host {

PlantSystem::PlantSystem(PlantInstance& plant, const TimeSeries* series, PlantControl* control)
    : plant_(plant), series_(series), control_(control) {
  if (control_ != nullptr && !control_->active()) control_ = nullptr;
  if (series_ != nullptr) {
    for (const symbols::Symbol* column : series_->columns) {
      series_slots_.push_back(&plant_.Slot(column->array, column->index));
    }
  }
}

int PlantSystem::size() const {
  return layout::kStateCount + (control_ != nullptr ? control_->state_count() : 0);
}

void PlantSystem::LimitToSegmentEnd(double end) {
  time_limit_ = std::nextafter(end, -std::numeric_limits<double>::infinity());
}

void PlantSystem::ApplyInputs(double t) {
  if (series_slots_.empty()) return;
  const TimeSeries::Position at = series_->Locate(t);
  for (size_t k = 0; k < series_slots_.size(); ++k) *series_slots_[k] = series_->ValueAt(k, at);
}

// The plant's arrays at (time, y) with the control outputs written, ready
// for the ComputeState that gives the derivatives.
void PlantSystem::Prepare(double time, std::span<const double> y) {
  const auto plant_states = y.first(static_cast<size_t>(layout::kStateCount));
  std::copy(plant_states.begin(), plant_states.end(), plant_.states().begin());
  if (control_ != nullptr) control_->RestoreInputs();
  ApplyInputs(time);
  plant_.set_time(time);
  if (control_ == nullptr) return;
  if (control_->reads_computed()) {
    plant_.ComputeState();
    ++measurement_evaluations_;
  }
  control_->WriteOutputs(y.subspan(static_cast<size_t>(layout::kStateCount)));
  if (control_->controls_level()) control_->WriteLevel();
}

bool PlantSystem::Evaluate(double t, std::span<const double> y, std::span<double> ydot) {
  const double time = std::min(t, time_limit_);
  Prepare(time, y);
  plant_.ComputeState();
  ++evaluations_;
  const auto derivatives = plant_.derivatives();
  std::copy(derivatives.begin(), derivatives.end(), ydot.begin());
  if (control_ != nullptr) {
    const auto n = static_cast<size_t>(layout::kStateCount);
    control_->Derivatives(y.subspan(n), ydot.subspan(n));
  }
  // Without a branch per entry: whether any entry is not finite.
  bool finite = true;
  for (double d : ydot) finite &= std::isfinite(d);
  Track();
  return finite;
}

void PlantSystem::Roots(double t, std::span<const double> y, std::span<double> g) {
  Prepare(std::min(t, time_limit_), y);
  control_->Roots(g);
}

void PlantSystem::EvaluateAt(double t, std::span<const double> y) {
  Prepare(t, y);
  plant_.ComputeState();
  ++evaluations_;
  Track();
}

void PlantSystem::Track() {
  const auto alg = plant_.alg_vars();
  const bool on = alg[layout::alg::AeratedTank_PermeateFlow] > 0.0 ||
                  alg[layout::alg::AeratedTank_SludgeFlow] > 0.0;
  if (on != outflows_on_) ++switches_;
  outflows_on_ = on;
}

int PlantSystem::TakeOutflowSwitches() { return std::exchange(switches_, 0); }

}  // namespace nerola::host
