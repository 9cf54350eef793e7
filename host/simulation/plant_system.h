// The plant as the integrator's right-hand side: copy the state in, set the
// time and the time-dependent inputs, write the control outputs,
// ComputeState, copy the derivatives out (the plant's, then the control
// states'). Within a timer segment the time is held just below the
// segment's end, so every evaluation sees the segment's phase (the timer's
// comparisons are inclusive: at the switching time itself the next phase has
// begun).
#ifndef NEROLA_HOST_PLANT_SYSTEM_H
#define NEROLA_HOST_PLANT_SYSTEM_H

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "host/loading/plant_instance.h"
#include "host/settings/run_settings.h"
#include "host/simulation/integrator.h"
#include "host/simulation/plant_control.h"

namespace nerola::host {

class PlantSystem : public OdeSystem {
 public:
  // `series` (may be null) drives its kernel slots from the time; `control`
  // (may be null) adds its states after the plant's and writes its outputs.
  PlantSystem(PlantInstance& plant, const TimeSeries* series, PlantControl* control = nullptr);

  bool Evaluate(double t, std::span<const double> y, std::span<double> ydot) override;
  int RootCount() const override { return control_ != nullptr ? control_->root_count() : 0; }
  void Roots(double t, std::span<const double> y, std::span<double> g) override;
  void SetPatternSearch(bool on) override {
    if (control_ != nullptr) control_->set_pattern_search(on);
  }

  // Evaluations of the right-hand side see at most the time just below `end`.
  void LimitToSegmentEnd(double end);
  // ComputeState at exactly (t, y), for accepted steps and output rows.
  void EvaluateAt(double t, std::span<const double> y);
  // The series' slots at `t`.
  void ApplyInputs(double t);

  // The plant's states and the control's.
  int size() const;

  // How often the aerated tank's outflows went from on to off or back
  // between evaluations since the last call.
  int TakeOutflowSwitches();

  // ComputeState calls so far, through Evaluate and EvaluateAt (one per
  // right-hand side), and those spent before the control outputs.
  long evaluations() const { return evaluations_; }
  long measurement_evaluations() const { return measurement_evaluations_; }

 private:
  void Prepare(double time, std::span<const double> y);
  void Track();
  bool KernelInputsAsPrepared() const;
  PlantInstance& plant_;
  const TimeSeries* series_;
  PlantControl* control_;
  std::vector<double*> series_slots_;
  std::size_t series_row_ = 0;  // the row interval the series held the last time
  double time_limit_ = std::numeric_limits<double>::infinity();
  bool outflows_on_ = true;
  int switches_ = 0;
  long evaluations_ = 0;
  long measurement_evaluations_ = 0;
  // The arrays as the last root check prepared them, until any other
  // preparation or the EvaluateAt that uses them: its time and state, and
  // the kernel's slots as it left them.
  bool prepared_for_roots_ = false;
  double roots_time_ = 0.0;
  std::vector<double> roots_state_;
  std::vector<int> kernel_slots_;
  std::vector<std::uint64_t> kernel_inputs_;  // their bits
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_PLANT_SYSTEM_H
