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

#include "boundary/influent_flows.h"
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

// The water entries of the same flows alone, for the host's level control,
// which reads only the aerated tank's volume and inflow volume flow and
// writes its inputs before every evaluation: writes those two slots
// (AeratedTank_V, AeratedTank_Qin) and nothing else, at a fraction of the
// cost of the flows of every component. Each step takes the formulas the
// vector evaluations above take for their water entry (a connection or a
// lag's outflow negates, a junction adds its two inflows), so the two slots
// get the same bits either way.
inline void EvaluateWaterToAeratedTank(const double* p, const double* s, double* alg) {
  namespace a = layout::alg;
  using namespace tanks;
  using namespace network;

  // Inlet junction: the influent's water and the anoxic recycle lag's.
  const double influent_out = boundary::InfluentWaterOutflow(
      alg[a::Municipality_1_InflowQ], p[layout::params::Municipality_1_SpecificVolumeWater]);
  const double anoxic_lag_out = -s[kAnoxicRecycleLag.state];
  const double inlet_out = -(-influent_out + -anoxic_lag_out);

  // Anaerobic tank.
  const double anaerobic_qin = TankInflowVolume<kAnaerobic>(p, -inlet_out);
  const double anaerobic_out = FixedTankOutflowEntry(
      TankConcentration(s[kAnaerobic.mass], TankVolume<kAnaerobic>(p, s)), anaerobic_qin);

  // Anoxic junction (the sludge recycle lag's water) and anoxic tank.
  const double sludge_lag_out = -s[kSludgeRecycleLag.state];
  const double anoxic_junction_out = -(-anaerobic_out + -sludge_lag_out);
  const double anoxic_qin = TankInflowVolume<kAnoxic>(p, -anoxic_junction_out);
  const double anoxic_out = FixedTankOutflowEntry(
      TankConcentration(s[kAnoxic.mass], TankVolume<kAnoxic>(p, s)), anoxic_qin);

  // Anoxic splitter: what its rest outlet passes on.
  const double splitter_in = -anoxic_out;
  const SplitResult split =
      SplitFlow(SplitterInflowVolume<kAnoxicSplitter>(p, splitter_in), alg[kAnoxicSplitter.demand]);
  const double rest_out = SplitterOutletEntry(splitter_in, RestShare(split));

  // Aerated tank: volume and inflow.
  alg[kAerated.volume] = TankVolume<kAerated>(p, s);
  alg[kAerated.qin] = TankInflowVolume<kAerated>(p, -rest_out);
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_FLOWS_TO_AERATED_TANK_H
