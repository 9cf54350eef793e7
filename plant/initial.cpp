// ComputeInitial: everything that is fixed for a run, computed once from the
// parameter set before the first evaluation.
#include <iterator>

#include "frame/services.h"
#include "plant/components.h"
#include "plant/entry_points.h"
#include "plant/instance_state.h"
#include "plant/layout.h"
#include "plant/stoichiometry.h"

namespace nerola::plant {
namespace {

namespace params = layout::params;
namespace states = layout::states;

// Each reactor holds its own copy of the biological parameters and its own
// matrix built from that copy.
struct Reactor {
  int kinetic_block;
  int stoich_matrix;
};
constexpr Reactor kReactors[] = {
    {params::AnaerobicTank_Kinetics, params::AnaerobicTank_Stoich},
    {params::AnoxicTank_Kinetics, params::AnoxicTank_Stoich},
    {params::AeratedTank_Kinetics, params::AeratedTank_Stoich},
};

// The two fixed-volume tanks start full of water: mass = Vol / specific volume.
struct FixedVolumeTank {
  int volume;
  int water_specific_volume;
  int water_mass;
};
constexpr FixedVolumeTank kFixedVolumeTanks[] = {
    {params::AnaerobicTank_Vol, params::AnaerobicTank_SpecificVolumeWater,
     states::AnaerobicTank_M_Water},
    {params::AnoxicTank_Vol, params::AnoxicTank_SpecificVolumeWater, states::AnoxicTank_M_Water},
};

// Every unit that converts between water mass and volume.
constexpr int kWaterSpecificVolumes[] = {
    params::AnaerobicTank_SpecificVolumeWater,  params::AnoxicTank_SpecificVolumeWater,
    params::Permeate_1_SpecificVolumeWater,     params::AeratedTank_SpecificVolumeWater,
    params::Municipality_1_SpecificVolumeWater, params::InletJunction_SpecificVolumeWater,
    params::AnoxicJunction_SpecificVolumeWater, params::SludgeSplitter_SpecificVolumeWater,
    params::AnoxicSplitter_SpecificVolumeWater, params::Waste_1_SpecificVolumeWater,
};
static_assert(std::size(kWaterSpecificVolumes) == 10);

// Integrating states that start every run at 0: energy integrals, pumped and
// withdrawn volumes, the oxygen controller's integral.
constexpr int kZeroedIntegrals[] = {
    states::AnaerobicTank_AerationIntegral,    states::AnaerobicTank_MixingIntegral,
    states::AnoxicTank_AerationIntegral,       states::AnoxicTank_MixingIntegral,
    states::AeratedTank_AerationIntegral,      states::AeratedTank_MixingIntegral,
    states::AeratedTank_PermeatePumpingEnergy, states::AeratedTank_WithdrawnVolume,
    states::OxygenController_Integral,         states::SludgeSplitter_SetVolume,
    states::AnoxicSplitter_SetVolume,
};

}  // namespace

int32_t ComputeInitial(ModelInstance* instance) {
  // From here on messages go to the kernel.
  frame::SetHostServices(instance->HostContext, instance->HostMessage, instance->HostEntries);
  // A kernel may run one record again and again; each run starts from no
  // remembered correction, as a new record does.
  InstanceStateOf(instance) = PlantInstanceState{};

  double* p = instance->Params;
  double* s = instance->States;

  // Parameter propagation is complete before any matrix is built, because the
  // matrices read the block copies. A value the kernel loaded into a block
  // or a minimum volume is overwritten: only the plant-level list counts.
  for (const Reactor& reactor : kReactors) stoich::FillKineticBlock(p, p + reactor.kinetic_block);
  p[params::AeratedTank_V_Min] = p[params::V_Min_Aerated];
  p[params::AeratedTank_V_MinOverflow] = p[params::V_Min_Aerated];

  for (int slot : kWaterSpecificVolumes) p[slot] = kWaterSpecificVolume;

  for (const FixedVolumeTank& tank : kFixedVolumeTanks) {
    s[tank.water_mass] = p[tank.volume] / p[tank.water_specific_volume];
  }

  for (const Reactor& reactor : kReactors) {
    stoich::FillStoichMatrix(p + reactor.kinetic_block, p + reactor.stoich_matrix);
  }

  for (int slot : kZeroedIntegrals) s[slot] = 0.0;

  // No ComputeState has run yet, so this is the start the kernel loaded.
  instance->PrevVars[layout::prev::WasteTimer_RememberedCycleStart] =
      instance->AlgVars[layout::alg::WasteTimer_CycleStart];
  return 0;
}

}  // namespace nerola::plant
