#include "plant/compute_state.h"

namespace nerola::plant {

// Placeholder until the tanks, biology and flow network are in place.
int32_t ComputeState(ModelInstance* /*instance*/) { return 0; }

}  // namespace nerola::plant
