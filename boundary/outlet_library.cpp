// The stand-alone outlet quality model, built twice (wasted sludge and treated
// effluent); the build gives each copy its name. No states, no memory:
// ComputeState fills AlgVars, ComputeOutput forms the five outputs from them.
#include "boundary/outlet_quality.h"
#include "boundary/outlet_slots.h"
#include "frame/services.h"

namespace nerola::boundary::outlet {
namespace {

int32_t ComputeInitial(ModelInstance* instance) {
  frame::SetHostServices(instance->HostContext, instance->HostMessage, instance->HostEntries);
  // Derived, whatever the kernel loaded there.
  instance->Params[params::SpecificVolumeWater] = kWaterSpecificVolume;
  return 0;
}

int32_t ComputeState(ModelInstance* instance) {
  const double* p = instance->Params;
  const double* in = instance->InputVars;
  double* a = instance->AlgVars;
  double* c = a + alg::ConcentrationBase;
  static_assert(params::i_P_X_I == params::i_N_BM + 9, "the ten contents lie together");
  const NutrientContents n = ContentsInOutletOrder(p + params::i_N_BM);
  const double v_w = p[params::SpecificVolumeWater];

  a[alg::Inflow] = in[inputs::Water];
  a[alg::Q] = a[alg::Inflow] * v_w;
  ComputeConcentrations(in, a[alg::Q], c);
  a[alg::SolubleCOD] = SolubleCOD(c);
  a[alg::ParticulateCOD] = ParticulateCOD(c);
  a[alg::OrganicN] = OrganicN(c, n);
  a[alg::OrganicP] = OrganicP(c, n);
  a[alg::BiodegradableCOD] = BiodegradableCOD(c);
  a[alg::Q_Inflow] = in[inputs::Water] * v_w;
  for (int k = comp::S_I; k < kComponentCount; ++k) a[alg::Inflow + k] = in[k];
  return 0;
}

// Only from what ComputeState left; nothing is computed afresh.
int32_t ComputeOutput(ModelInstance* instance) {
  const double* a = instance->AlgVars;
  const double* c = a + alg::ConcentrationBase;
  double* out = instance->OutputVars;
  out[outputs::TotalCOD] = TotalCOD(a[alg::SolubleCOD], a[alg::ParticulateCOD]);
  out[outputs::TKN] = TKN(c, a[alg::OrganicN]);
  out[outputs::TotalP] = TotalP(c, a[alg::OrganicP]);
  out[outputs::TSS] = TSS(c);
  out[outputs::Flow] = a[alg::Q_Inflow];
  return 0;
}

}  // namespace
}  // namespace nerola::boundary::outlet

namespace nerola::frame {
const ModelLibrary kModelLibrary = {
    u"Zephal.NXLE.Model." NEROLA_MODEL_NAME,
    boundary::outlet::kCounts,
    InVerifiedFpEnvironment<boundary::outlet::ComputeInitial>,
    InVerifiedFpEnvironment<boundary::outlet::ComputeState>,
    InVerifiedFpEnvironment<boundary::outlet::ComputeOutput>,
    ComputeNothing,
};
}  // namespace nerola::frame
