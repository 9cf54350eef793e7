// The plant's arrays at one time, as those who watch a run read them.
#ifndef NEROLA_HOST_LOADING_PLANT_SNAPSHOT_H
#define NEROLA_HOST_LOADING_PLANT_SNAPSHOT_H

#include <span>

namespace nerola::host {

// The plant's arrays at one time, after ComputeState (and ComputeOutput) at
// that time and state. Valid only during the call that receives it.
struct PlantSnapshot {
  double time;  // d
  std::span<const double> params;
  std::span<const double> states;
  std::span<const double> alg_vars;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOADING_PLANT_SNAPSHOT_H
