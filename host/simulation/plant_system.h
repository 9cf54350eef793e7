// The plant as the integrator's right-hand side: copy the state in, set the
// time and the time-dependent inputs, ComputeState, copy the derivatives out.
// Within a timer segment the time is held just below the segment's end, so
// every evaluation sees the segment's phase (the timer's comparisons are
// inclusive: at the switching time itself the next phase has begun).
#ifndef NEROLA_HOST_PLANT_SYSTEM_H
#define NEROLA_HOST_PLANT_SYSTEM_H

#include <limits>
#include <span>
#include <vector>

#include "host/common/run_settings.h"
#include "host/loading/plant_instance.h"
#include "host/simulation/integrator.h"

namespace nerola::host {

class PlantSystem : public OdeSystem {
 public:
  // `series` (may be null) drives its kernel slots from the time.
  PlantSystem(PlantInstance& plant, const TimeSeries* series);

  bool Evaluate(double t, std::span<const double> y, std::span<double> ydot) override;

  // Evaluations of the right-hand side see at most the time just below `end`.
  void LimitToSegmentEnd(double end);
  // ComputeState at exactly (t, y), for accepted steps and output rows.
  void EvaluateAt(double t, std::span<const double> y);
  // The series' slots at `t`.
  void ApplyInputs(double t);

  // How often the aerated tank's outflows went from on to off or back
  // between evaluations since the last call.
  int TakeOutflowSwitches();

  // ComputeState calls so far, through Evaluate and EvaluateAt.
  long evaluations() const { return evaluations_; }

 private:
  void Track();
  PlantInstance& plant_;
  const TimeSeries* series_;
  std::vector<double*> series_slots_;
  double time_limit_ = std::numeric_limits<double>::infinity();
  bool outflows_on_ = true;
  int switches_ = 0;
  long evaluations_ = 0;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_PLANT_SYSTEM_H
