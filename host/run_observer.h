// What the host shows to those who watch a run (mass balances, progress):
// the plant's arrays at the start, after every accepted integrator step and
// at the end of an experiment.
#ifndef NEROLA_HOST_RUN_OBSERVER_H
#define NEROLA_HOST_RUN_OBSERVER_H

#include <span>
#include <string_view>

namespace nerola::host {

// The plant's arrays at one time, after ComputeState (and ComputeOutput) at
// that time and state. Valid only during the call that receives it.
struct PlantSnapshot {
  double time;  // d
  std::span<const double> params;
  std::span<const double> states;
  std::span<const double> alg_vars;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before the first step of an experiment ("steady" or "dynamic").
  virtual void OnRunStart(std::string_view /*experiment*/, const PlantSnapshot& /*initial*/) {}
  // After every accepted step, in time order.
  virtual void OnAcceptedStep(const PlantSnapshot& /*snapshot*/) {}
  // At the end; `complete` is false when the run stopped early.
  virtual void OnRunEnd(const PlantSnapshot& /*last*/, bool /*complete*/) {}
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_RUN_OBSERVER_H
