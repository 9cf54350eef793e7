// The plant library's four entry points, as the frame's record carries them.
// Each takes the instance and returns 0.
#ifndef NEROLA_PLANT_ENTRY_POINTS_H
#define NEROLA_PLANT_ENTRY_POINTS_H

#include "frame/model_instance.h"
#include "plant/compute_state.h"

namespace nerola::plant {

// Host services, the instance's own state afresh, kinetic blocks,
// stoichiometric matrices, water specific volumes, minimum volumes, initial
// water masses, zeroed integrals and the waste timer's first cycle start.
int32_t ComputeInitial(ModelInstance* instance);

// Carries the waste timer's cycle start of the last ComputeState forward.
int32_t ComputeOutput(ModelInstance* instance);

// Empties the library-wide utility registries; touches no array, so any
// argument (also null) is accepted.
int32_t ComputeFinal(ModelInstance* instance);

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_ENTRY_POINTS_H
