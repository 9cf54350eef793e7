#include "host/simulation/plant_system.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nerola::host {

PlantSystem::PlantSystem(PlantInstance& plant, const TimeSeries* series)
    : plant_(plant), series_(series) {
  if (series_ != nullptr) {
    for (const symbols::Symbol* column : series_->columns) {
      series_slots_.push_back(&plant_.Slot(column->array, column->index));
    }
  }
}

void PlantSystem::LimitToSegmentEnd(double end) {
  time_limit_ = std::nextafter(end, -std::numeric_limits<double>::infinity());
}

void PlantSystem::ApplyInputs(double t) {
  if (series_slots_.empty()) return;
  const TimeSeries::Position at = series_->Locate(t);
  for (size_t k = 0; k < series_slots_.size(); ++k) *series_slots_[k] = series_->ValueAt(k, at);
}

bool PlantSystem::Evaluate(double t, std::span<const double> y, std::span<double> ydot) {
  const double time = std::min(t, time_limit_);
  std::copy(y.begin(), y.end(), plant_.states().begin());
  ApplyInputs(time);
  plant_.set_time(time);
  plant_.ComputeState();
  ++evaluations_;
  const auto derivatives = plant_.derivatives();
  bool finite = true;
  for (size_t i = 0; i < derivatives.size(); ++i) {
    ydot[i] = derivatives[i];
    finite = finite && std::isfinite(derivatives[i]);
  }
  Track();
  return finite;
}

void PlantSystem::EvaluateAt(double t, std::span<const double> y) {
  std::copy(y.begin(), y.end(), plant_.states().begin());
  ApplyInputs(t);
  plant_.set_time(t);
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
