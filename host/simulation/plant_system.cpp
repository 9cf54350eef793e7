#include "host/simulation/plant_system.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nerola::host {

PlantSystem::PlantSystem(PlantInstance& plant, const TimeSeries* series, PlantControl* control)
    : plant_(plant), series_(series), control_(control) {
  if (control_ != nullptr && !control_->active()) control_ = nullptr;
  for (const layout::Range& r : layout::kRanges) {
    if (r.array != layout::Array::AlgVars || r.filler != layout::Filler::Kernel) continue;
    for (int i = r.first; i < r.first + r.count; ++i) kernel_slots_.push_back(i);
  }
  kernel_inputs_.resize(kernel_slots_.size());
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
  const TimeSeries::Position at = series_->Locate(t, series_row_);
  for (size_t k = 0; k < series_slots_.size(); ++k) *series_slots_[k] = series_->ValueAt(k, at);
}

// The plant's arrays at (time, y) with the control outputs written, ready
// for the ComputeState that gives the derivatives.
void PlantSystem::Prepare(double time, std::span<const double> y) {
  prepared_for_roots_ = false;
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

namespace {

// Whether every entry is finite, in integer operations the compiler can
// take two at a time: an exponent of all ones (infinite or not a number)
// carries into the sign bit when one more is added to it.
bool AllFinite(std::span<const double> values) {
  constexpr std::uint64_t kExponent = 0x7ff0000000000000;
  constexpr std::uint64_t kExponentOne = 0x0010000000000000;
  std::uint64_t carried = 0;
  for (double v : values) carried |= (std::bit_cast<std::uint64_t>(v) & kExponent) + kExponentOne;
  return (carried >> 63) == 0;
}

}  // namespace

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
  Track();
  return AllFinite(ydot);
}

void PlantSystem::Roots(double t, std::span<const double> y, std::span<double> g) {
  const double time = std::min(t, time_limit_);
  Prepare(time, y);
  control_->Roots(g);
  roots_time_ = time;
  roots_state_.assign(y.begin(), y.end());
  const double* const alg = plant_.alg_vars().data();
  for (size_t k = 0; k < kernel_slots_.size(); ++k) {
    kernel_inputs_[k] = std::bit_cast<std::uint64_t>(alg[kernel_slots_[k]]);
  }
  prepared_for_roots_ = true;
}

bool PlantSystem::KernelInputsAsPrepared() const {
  const double* const alg = plant_.alg_vars().data();
  std::uint64_t differ = 0;
  for (size_t k = 0; k < kernel_slots_.size(); ++k) {
    differ |= std::bit_cast<std::uint64_t>(alg[kernel_slots_[k]]) ^ kernel_inputs_[k];
  }
  return differ == 0;
}

// The integrator's last root check at the end of a step has left the arrays
// prepared at the accepted (t, y) the caller evaluates next: that
// preparation stands if nothing came between, not even a new value of an
// input the caller may set during a run (the kernel's slots). Equal means
// bit for bit, so that a zero of the other sign prepares again.
void PlantSystem::EvaluateAt(double t, std::span<const double> y) {
  const bool prepared =
      prepared_for_roots_ && t == roots_time_ && y.size() == roots_state_.size() &&
      std::memcmp(y.data(), roots_state_.data(), y.size_bytes()) == 0 && KernelInputsAsPrepared();
  if (!prepared) Prepare(t, y);
  prepared_for_roots_ = false;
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
