// The plant's ComputeState entry point: one pass over the whole plant.
#ifndef NEROLA_PLANT_COMPUTE_STATE_H
#define NEROLA_PLANT_COMPUTE_STATE_H

#include "frame/model_instance.h"

namespace nerola::plant {

int32_t ComputeState(ModelInstance* instance);

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_COMPUTE_STATE_H
