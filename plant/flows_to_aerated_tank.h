// The plant from the influent to the aerated tank's inflow: the influent,
// both junctions with the recycle lags' outflows, the contents and outflows
// of the anaerobic and anoxic tanks, the anoxic splitter, and the aerated
// tank's contents and inflow. None of it depends on the biology or on
// anything behind the aerated tank (the recycles come back through the lag
// states), so it can run before the biology and also on its own: the host's
// level control needs the aerated tank's inflow and volume for the inputs it
// writes before the evaluation that uses them.
#ifndef NEROLA_PLANT_FLOWS_TO_AERATED_TANK_H
#define NEROLA_PLANT_FLOWS_TO_AERATED_TANK_H

#include "plant/flow_network.h"
#include "plant/layout.h"
#include "plant/tank.h"

namespace nerola::plant {

// Writes the slots of those units (and the anoxic splitter's set-volume
// derivative) from the parameters, the states and the kernel inputs.
inline void EvaluateFlowsToAeratedTank(const double* p, const double* s, double* alg, double* d) {
  namespace a = layout::alg;
  using namespace tanks;
  using namespace network;

  // Influent and the inlet junction (its second inflow is the anoxic recycle
  // lag's state).
  EvaluateInfluent(p, alg);
  Connect(alg + a::Municipality_1_Outflow, alg + a::InletJunction_Inflow1);
  EvaluateLagOutflow<kAnoxicRecycleLag>(s, alg);
  Connect(alg + a::AnoxicRecycleLag_Outflow, alg + a::InletJunction_Inflow2);
  EvaluateJunction<kInletJunction>(p, alg);

  // Anaerobic tank.
  Connect(alg + a::InletJunction_Outflow, alg + a::AnaerobicTank_Inflow);
  EvaluateTankContents<kAnaerobic>(p, s, alg);
  EvaluateTankInflow<kAnaerobic>(p, alg);
  EvaluateFixedTankOutflow<kAnaerobic>(alg);

  // Anoxic junction (second inflow: the sludge recycle lag) and anoxic tank.
  Connect(alg + a::AnaerobicTank_Outflow, alg + a::AnoxicJunction_Inflow1);
  EvaluateLagOutflow<kSludgeRecycleLag>(s, alg);
  Connect(alg + a::SludgeRecycleLag_Outflow, alg + a::AnoxicJunction_Inflow2);
  EvaluateJunction<kAnoxicJunction>(p, alg);
  Connect(alg + a::AnoxicJunction_Outflow, alg + a::AnoxicTank_Inflow);
  EvaluateTankContents<kAnoxic>(p, s, alg);
  EvaluateTankInflow<kAnoxic>(p, alg);
  EvaluateFixedTankOutflow<kAnoxic>(alg);

  // Anoxic splitter: the set outlet feeds the anoxic recycle lag, the rest
  // the aerated tank.
  Connect(alg + a::AnoxicTank_Outflow, alg + a::AnoxicSplitter_Inflow);
  EvaluateSplitter<kAnoxicSplitter>(p, s, alg, d);
  Connect(alg + a::AnoxicSplitter_SetOutlet, alg + a::AnoxicRecycleLag_Inflow);

  // Aerated tank: contents and inflow.
  Connect(alg + a::AnoxicSplitter_RestOutlet, alg + a::AeratedTank_Inflow);
  EvaluateTankContents<kAerated>(p, s, alg);
  EvaluateTankInflow<kAerated>(p, alg);
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_FLOWS_TO_AERATED_TANK_H
