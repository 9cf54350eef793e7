// What a run shows to those who watch it (output rows, averages, mass
// balances, progress): the start, every accepted integrator step, every
// output row, the end of every waste cycle of the Steady State and the end.
// A run receives its observers; it builds none itself.
#ifndef NEROLA_HOST_SIMULATION_RUN_OBSERVER_H
#define NEROLA_HOST_SIMULATION_RUN_OBSERVER_H

#include <functional>
#include <string>
#include <string_view>

#include "host/loading/plant_snapshot.h"
#include "host/simulation/probe.h"

namespace nerola::host {

struct RunStart {
  std::string_view experiment;  // "steady" or "dynamic"
  double start_day;
  double end_day;  // the day limit; a Steady State may end sooner
  const PlantSnapshot& initial;
  // A reader of a named quantity (a symbol or a calculated variable) that
  // follows the run; throws DescriptionError for a name that means nothing.
  // Empty where the observer is driven without a plant (tests).
  std::function<Probe(const std::string& name)> resolve;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before the first step, after ComputeState and ComputeOutput at the start.
  virtual void OnRunStart(const RunStart& /*start*/) {}
  // After every accepted step, in time order; probes read this step.
  virtual void OnAcceptedStep(const PlantSnapshot& /*snapshot*/) {}
  // An output row at `time`: the plant's slots and the calculated variables
  // hold the values at that time (the state interpolated inside the step).
  virtual void OnOutputRow(double /*time*/) {}
  // A run with sensitivities, after each output row: twice per parameter
  // (`delta` = +h and -h), the slots and calculated variables hold the
  // plant at the row moved along that parameter, at state y + delta s_j and
  // p_j + delta. (read(+h) - read(-h)) / 2h is d read / d p_j at the row.
  virtual void OnShiftedRow(double /*time*/, int /*parameter*/, double /*delta*/) {}
  // Steady State: a waste cycle ended with the accepted step at `time`.
  virtual void OnCycleEnd(double /*time*/) {}
  // At the end; `complete` is false when the run stopped early. The plant's
  // slots hold the last accepted step.
  virtual void OnRunEnd(const PlantSnapshot& /*last*/, bool /*complete*/) {}
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_RUN_OBSERVER_H
