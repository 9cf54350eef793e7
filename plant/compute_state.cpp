// The plant's right-hand side: one pass over every unit in dependency order.
// Each computed AlgVars slot is written exactly once and before anything reads
// it; the recycle streams reach the tanks only through the lag states, so no
// iteration is needed.
#include "plant/compute_state.h"

#include "plant/biology.h"
#include "plant/flow_network.h"
#include "plant/flows_to_aerated_tank.h"
#include "plant/instance_state.h"
#include "plant/layout.h"
#include "plant/oxygen_controller.h"
#include "plant/tank.h"
#include "plant/waste_timer.h"

namespace nerola::plant {

int32_t ComputeState(ModelInstance* instance) {
  namespace a = layout::alg;
  using namespace tanks;
  using namespace network;
  const double* p = instance->Params;
  const double* s = instance->States;
  double* alg = instance->AlgVars;
  double* d = instance->Derivatives;
  const double time = instance->IndepVars[0];
  PlantInstanceState& own = InstanceStateOf(instance);

  // The flows up to the aerated tank's inflow, then the biology and
  // balances of the tanks on the way and the anoxic recycle lag.
  EvaluateFlowsToAeratedTank(p, s, alg, d);
  EvaluateBiology<kAnaerobicBiology>(own.anaerobic, p, s, alg, d);
  EvaluateFixedTankBalance<kAnaerobic>(alg, d);
  EvaluateBiology<kAnoxicBiology>(own.anoxic, p, s, alg, d);
  EvaluateFixedTankBalance<kAnoxic>(alg, d);
  EvaluateLagDerivative<kAnoxicRecycleLag>(p, s, alg, d);

  // Aerated tank: outflows behind the membrane, controller before the
  // biology (it sets KLa), then the balance.
  EvaluateAeratedOutflows(p, s, alg, d);
  EvaluateOxygenController(s, alg, d);
  EvaluateBiology<kAeratedBiology>(own.aerated, p, s, alg, d);
  EvaluateVariableTankBalance<kAerated>(alg + a::AeratedTank_Permeate, alg + a::AeratedTank_Sludge,
                                        alg + a::AeratedTank_Overflow, alg, d);

  // Waste timer, then the sludge splitter: the set outlet is the waste, the
  // rest goes to the sludge recycle lag.
  EvaluateWasteTimer(time, instance->PrevVars[layout::prev::WasteTimer_RememberedCycleStart], alg);
  alg[a::SludgeSplitter_Demand] = alg[a::WasteTimer_Output];
  Connect(alg + a::AeratedTank_Sludge, alg + a::SludgeSplitter_Inflow);
  EvaluateSplitter<kSludgeSplitter>(p, s, alg, d);
  Connect(alg + a::SludgeSplitter_RestOutlet, alg + a::SludgeRecycleLag_Inflow);
  EvaluateLagDerivative<kSludgeRecycleLag>(p, s, alg, d);

  // Outlet quality blocks.
  Connect(alg + a::SludgeSplitter_SetOutlet, alg + a::Waste_1_Inflow);
  EvaluateOutlet<kWasteOutlet>(p, alg);
  Connect(alg + a::AeratedTank_Permeate, alg + a::Permeate_1_Inflow);
  EvaluateOutlet<kPermeateOutlet>(p, alg);

  alg[a::Plant_Time] = time;
  return 0;
}

}  // namespace nerola::plant
