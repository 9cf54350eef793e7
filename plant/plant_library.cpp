// The plant library's description for the frame. Entry points other than
// ComputeState are placeholders until the initial computations land.
#include "frame/model_library.h"
#include "plant/compute_state.h"
#include "plant/layout.h"

namespace nerola::plant {
namespace {
int32_t ComputeNothing(ModelInstance*) { return 0; }
}  // namespace
}  // namespace nerola::plant

namespace nerola::frame {
const ModelLibrary kModelLibrary = {
    u"Zephal.NXLE.Model._Nerola3_",
    {layout::kParamCount, 1, 0, 0, layout::kAlgVarCount, layout::kStateCount, layout::kStateCount,
     layout::kPrevVarCount, 0, 0, 0},
    plant::ComputeNothing,
    plant::ComputeState,
    plant::ComputeNothing,
    plant::ComputeNothing,
};
}  // namespace nerola::frame
