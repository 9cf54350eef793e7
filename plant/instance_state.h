// What the plant library keeps for one instance beyond the kernel's record:
// the memos of the temperature corrections, one set per tank.
#ifndef NEROLA_PLANT_INSTANCE_STATE_H
#define NEROLA_PLANT_INSTANCE_STATE_H

#include "frame/instance_state.h"
#include "plant/biology.h"

namespace nerola::plant {

struct PlantInstanceState {
  TemperatureCorrectionMemo anaerobic, anoxic, aerated;
};

// The plant's allocation: the record, then its state.
using PlantInstanceBlock = frame::InstanceBlock<PlantInstanceState>;

inline PlantInstanceState& InstanceStateOf(ModelInstance* instance) {
  return frame::StateOf<PlantInstanceState>(instance);
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_INSTANCE_STATE_H
