// The plant library's description for the frame, and the two small entry
// points that run after the evaluations.
#include "frame/model_library.h"
#include "plant/array_counts.h"
#include "plant/entry_points.h"
#include "plant/instance_state.h"
#include "plant/layout.h"
#include "runtime/registries.h"

namespace nerola::plant {

int32_t ComputeOutput(ModelInstance* instance) {
  // The only remembered value: the cycle start that the last ComputeState
  // saw becomes the start every following evaluation works from.
  instance->PrevVars[layout::prev::WasteTimer_RememberedCycleStart] =
      instance->AlgVars[layout::alg::WasteTimer_CycleStart];
  return 0;
}

int32_t ComputeFinal(ModelInstance* /*instance*/) {
  runtime::ClearBuffers();
  runtime::ClearRands();
  runtime::ClearMarkovs();
  runtime::ClearMatrices();
  return 0;
}

}  // namespace nerola::plant

namespace nerola::frame {
const ModelLibrary kModelLibrary = {
    u"Zephal.NXLE.Model._Nerola3_",
    plant::kArrayCounts,
    InVerifiedFpEnvironment<plant::ComputeInitial>,
    InVerifiedFpEnvironment<plant::ComputeState>,
    InVerifiedFpEnvironment<plant::ComputeOutput>,
    InVerifiedFpEnvironment<plant::ComputeFinal>,
    sizeof(plant::PlantInstanceBlock),
};
}  // namespace nerola::frame
