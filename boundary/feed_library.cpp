// The stand-alone influent model: no states, no memory; ComputeState does all
// the work.
#include "boundary/feed_slots.h"
#include "boundary/influent_flows.h"
#include "frame/model_library.h"
#include "frame/services.h"

namespace nerola::boundary::feed {
namespace {

int32_t ComputeInitial(ModelInstance* instance) {
  frame::SetHostServices(instance->HostContext, instance->HostMessage, instance->HostEntries);
  // Derived, whatever the kernel loaded there.
  instance->Params[params::SpecificVolumeWater] = kWaterSpecificVolume;
  return 0;
}

int32_t ComputeState(ModelInstance* instance) {
  const double* in = instance->InputVars;
  ComputeInfluentFlows(in[comp::H2O], in + comp::S_I, instance->Params[params::SpecificVolumeWater],
                       instance->AlgVars, instance->OutputVars);
  return 0;
}

}  // namespace
}  // namespace nerola::boundary::feed

namespace nerola::frame {
const ModelLibrary kModelLibrary = {
    u"Zephal.NXLE.Model." NEROLA_MODEL_NAME,
    boundary::feed::kCounts,
    InVerifiedFpEnvironment<boundary::feed::ComputeInitial>,
    InVerifiedFpEnvironment<boundary::feed::ComputeState>,
    ComputeNothing,
    ComputeNothing,
};
}  // namespace nerola::frame
