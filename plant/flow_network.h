// The units that move mass between the tanks: influent, connections,
// junctions, splitters, first-order recycle lags, the aerated tank's three
// outflows behind the membrane, and the two outlet quality blocks.
//
// Flow vectors are mass flows in g/d, water first; outflows are negative and a
// connection hands the receiver the negated sending vector. A volume flow is
// vw times a water entry (vw: the unit's water specific volume, m3/g).
//
//   splitter:  Qset = min(demand, Qin) (no lower bound), f = Qset / Qin (0 at
//              Qin = 0), set(i) = -In(i) f, rest(i) = -In(i) (1 - f)
//   lag:       dx(i)/dt = -(x(i) - In(i)) / tau, outflow(i) = -x(i)
//   membrane:  J = sum_k J_k w_k / sum_k w_k, Q_perm = J A above V_Min
//   overflow:  Q_over = Qin - Q_perm - Q_sludge when that is >= 0 and
//              V > V_MinOverflow, else 0
#ifndef NEROLA_PLANT_FLOW_NETWORK_H
#define NEROLA_PLANT_FLOW_NETWORK_H

#include "boundary/influent_flows.h"
#include "boundary/outlet_quality.h"
#include "plant/biology.h"
#include "plant/components.h"
#include "plant/layout.h"
#include "plant/tank.h"

namespace nerola::plant {

// J per kWh: pumping energy from pressure times volume.
inline constexpr double kJoulePerKilowattHour = 3600000.0;

// receiving(i) = -sending(i).
inline void Connect(const double* sending, double* receiving) {
  for (int i = 0; i < kComponentCount; ++i) receiving[i] = -sending[i];
}

inline void CopyVector(const double* from, double* to) {
  for (int i = 0; i < kComponentCount; ++i) to[i] = from[i];
}

// ---------------------------------------------------------------- influent

// Working copy of the kernel's flow and concentrations, and the outflow:
// water -Q / vw, component k -c(k) Q.
// The stand-alone influent model's formula over the plant's slots.
inline void EvaluateInfluent(const double* params, double* alg) {
  using namespace layout::alg;
  static_assert(Municipality_1_c == Municipality_1_Q + 1, "working copy: Q, then c(S_I..X_MeP)");
  boundary::ComputeInfluentFlows(alg[Municipality_1_InflowQ], alg + Municipality_1_Inflow,
                                 params[layout::params::Municipality_1_SpecificVolumeWater],
                                 alg + Municipality_1_Q, alg + Municipality_1_Outflow);
}

// ---------------------------------------------------------------- junctions

struct JunctionSlots {
  int inflow1, inflow2, sum, outflow;  // AlgVars vectors
  int q;                               // AlgVars: sum, from 1, from 2, sum again
  int spec_volume;                     // Params
};

namespace network {
namespace p = layout::params;
namespace s = layout::states;
namespace a = layout::alg;

inline constexpr JunctionSlots kInletJunction = {
    .inflow1 = a::InletJunction_Inflow1,
    .inflow2 = a::InletJunction_Inflow2,
    .sum = a::InletJunction_Sum,
    .outflow = a::InletJunction_Outflow,
    .q = a::InletJunction_Q,
    .spec_volume = p::InletJunction_SpecificVolumeWater,
};
inline constexpr JunctionSlots kAnoxicJunction = {
    .inflow1 = a::AnoxicJunction_Inflow1,
    .inflow2 = a::AnoxicJunction_Inflow2,
    .sum = a::AnoxicJunction_Sum,
    .outflow = a::AnoxicJunction_Outflow,
    .q = a::AnoxicJunction_Q,
    .spec_volume = p::AnoxicJunction_SpecificVolumeWater,
};
static_assert(a::InletJunction_Q_Out == a::InletJunction_Q + 3);
static_assert(a::AnoxicJunction_Q_Out == a::AnoxicJunction_Q + 3);
}  // namespace network

template <const JunctionSlots& J>
inline void EvaluateJunction(const double* params, double* alg) {
  for (int i = 0; i < kComponentCount; ++i) {
    const double sum = alg[J.inflow1 + i] + alg[J.inflow2 + i];
    alg[J.sum + i] = sum;
    alg[J.outflow + i] = -sum;
  }
  const double vw = params[J.spec_volume];
  alg[J.q + 0] = vw * alg[J.sum];
  alg[J.q + 1] = vw * alg[J.inflow1];
  alg[J.q + 2] = vw * alg[J.inflow2];
  alg[J.q + 3] = vw * alg[J.sum];
}

// ---------------------------------------------------------------- splitters

struct SplitterSlots {
  int inflow, inflow_copy, qin, qset, demand, fraction, set_outlet, rest_outlet, qrest,
      energy;             // AlgVars
  int set_volume;         // States
  int energy_per_volume;  // Params
  int spec_volume;        // Params
};

namespace network {
inline constexpr SplitterSlots kAnoxicSplitter = {
    .inflow = a::AnoxicSplitter_Inflow,
    .inflow_copy = a::AnoxicSplitter_InflowCopy,
    .qin = a::AnoxicSplitter_Qin,
    .qset = a::AnoxicSplitter_Qset,
    .demand = a::AnoxicSplitter_Demand,
    .fraction = a::AnoxicSplitter_Fraction,
    .set_outlet = a::AnoxicSplitter_SetOutlet,
    .rest_outlet = a::AnoxicSplitter_RestOutlet,
    .qrest = a::AnoxicSplitter_Qrest,
    .energy = a::AnoxicSplitter_Energy,
    .set_volume = s::AnoxicSplitter_SetVolume,
    .energy_per_volume = p::AnoxicSplitter_EnergyPerVolume,
    .spec_volume = p::AnoxicSplitter_SpecificVolumeWater,
};
inline constexpr SplitterSlots kSludgeSplitter = {
    .inflow = a::SludgeSplitter_Inflow,
    .inflow_copy = a::SludgeSplitter_InflowCopy,
    .qin = a::SludgeSplitter_Qin,
    .qset = a::SludgeSplitter_Qset,
    .demand = a::SludgeSplitter_Demand,
    .fraction = a::SludgeSplitter_Fraction,
    .set_outlet = a::SludgeSplitter_SetOutlet,
    .rest_outlet = a::SludgeSplitter_RestOutlet,
    .qrest = a::SludgeSplitter_Qrest,
    .energy = a::SludgeSplitter_Energy,
    .set_volume = s::SludgeSplitter_SetVolume,
    .energy_per_volume = p::SludgeSplitter_EnergyPerVolume,
    .spec_volume = p::SludgeSplitter_SpecificVolumeWater,
};
}  // namespace network

// The demand is capped by what arrives (no lower bound: a negative demand
// passes); without water inflow nothing goes to the set outlet.
struct SplitResult {
  double qset, fraction, qrest;
};

inline SplitResult SplitFlow(double qin, double demand) {
  const bool within = demand <= qin;
  const double qset = within ? demand : qin;
  return {qset, (qin != 0.0) ? qset / qin : 0.0, within ? qin - qset : 0.0};
}

// Qin of a splitter from its inflow's water entry.
template <const SplitterSlots& S>
inline double SplitterInflowVolume(const double* params, double water_inflow) {
  return params[S.spec_volume] * water_inflow;
}

// The rest outlet's share of every component.
inline double RestShare(const SplitResult& split) { return 1.0 - split.fraction; }

// One component of an outlet: the inflow's share, leaving.
inline double SplitterOutletEntry(double inflow, double share) { return -inflow * share; }

// Inflow copy, flows, fraction, both outlets, set-volume integral and energy
// of one splitter; its demand slot (kernel or timer) must be written.
template <const SplitterSlots& S>
inline void EvaluateSplitter(const double* params, const double* states, double* alg,
                             double* derivatives) {
  CopyVector(alg + S.inflow, alg + S.inflow_copy);
  const double qin = SplitterInflowVolume<S>(params, alg[S.inflow_copy]);
  alg[S.qin] = qin;
  const SplitResult split = SplitFlow(qin, alg[S.demand]);
  alg[S.qset] = split.qset;
  alg[S.fraction] = split.fraction;
  const double rest_share = RestShare(split);
  for (int i = 0; i < kComponentCount; ++i) {
    alg[S.set_outlet + i] = SplitterOutletEntry(alg[S.inflow_copy + i], split.fraction);
    alg[S.rest_outlet + i] = SplitterOutletEntry(alg[S.inflow_copy + i], rest_share);
  }
  alg[S.qrest] = split.qrest;
  derivatives[S.set_volume] = split.qset;
  alg[S.energy] = params[S.energy_per_volume] * states[S.set_volume];
}

// ---------------------------------------------------------------- recycle lags

struct LagSlots {
  int inflow, outflow;  // AlgVars
  int state;            // States
  int time_constant;    // Params
};

namespace network {
inline constexpr LagSlots kAnoxicRecycleLag = {
    .inflow = a::AnoxicRecycleLag_Inflow,
    .outflow = a::AnoxicRecycleLag_Outflow,
    .state = s::AnoxicRecycleLag_State,
    .time_constant = p::AnoxicRecycleLag_TimeConstant,
};
inline constexpr LagSlots kSludgeRecycleLag = {
    .inflow = a::SludgeRecycleLag_Inflow,
    .outflow = a::SludgeRecycleLag_Outflow,
    .state = s::SludgeRecycleLag_State,
    .time_constant = p::SludgeRecycleLag_TimeConstant,
};
}  // namespace network

// The outflow comes from the state alone, so the tanks downstream can run
// before the splitter that feeds the lag.
template <const LagSlots& L>
inline void EvaluateLagOutflow(const double* states, double* alg) {
  for (int i = 0; i < kComponentCount; ++i) alg[L.outflow + i] = -states[L.state + i];
}

template <const LagSlots& L>
inline void EvaluateLagDerivative(const double* params, const double* states, const double* alg,
                                  double* derivatives) {
  const double rate = 1.0 / params[L.time_constant];
  for (int i = 0; i < kComponentCount; ++i) {
    derivatives[L.state + i] = -rate * (states[L.state + i] - alg[L.inflow + i]);
  }
}

// ---------------------------------------------------------------- aerated tank outflows

// Weighted mean of the four membrane flux terms (the fourth is a difference).
inline double MeanMembraneFlux(const double* alg) {
  using namespace layout::alg;
  return (alg[AeratedTank_J1] * alg[AeratedTank_w1] + alg[AeratedTank_J2] * alg[AeratedTank_w2] +
          alg[AeratedTank_J3] * alg[AeratedTank_w3] +
          (alg[AeratedTank_J4] - alg[AeratedTank_J4_Subtracted]) * alg[AeratedTank_w4]) /
         (alg[AeratedTank_w1] + alg[AeratedTank_w2] + alg[AeratedTank_w3] + alg[AeratedTank_w4]);
}

struct AeratedFlows {
  double permeate, sludge, overflow;
};

// Volume flows of the three outflows: permeate and sludge stop at or below
// V_Min; the overflow spills what the inflow brings beyond permeate and
// sludge, and stops at or below V_MinOverflow.
inline AeratedFlows AeratedOutflowFlows(double volume, double v_min, double v_min_overflow,
                                        double qin, double permeate_demand, double sludge_demand) {
  const bool above_min = !(volume <= v_min);
  const double permeate = above_min ? permeate_demand : 0.0;
  const double sludge = above_min ? sludge_demand : 0.0;
  double overflow = 0.0;
  if (!(volume <= v_min_overflow) && !(permeate + sludge > qin)) {
    overflow = qin - permeate - sludge;
  }
  return {permeate, sludge, overflow};
}

// Membrane, sludge withdrawal, overflow, stream TSS and pumping of the aerated
// tank. Its V, C and Qin must be written.
inline void EvaluateAeratedOutflows(const double* params, const double* states, double* alg,
                                    double* derivatives) {
  namespace p = layout::params;
  namespace s = layout::states;
  using namespace layout::alg;
  const double flux = MeanMembraneFlux(alg);
  alg[AeratedTank_MeanFlux] = flux;
  const double permeate_demand = flux * alg[AeratedTank_MembraneArea];
  alg[AeratedTank_PermeateDemand] = permeate_demand;

  const AeratedFlows q = AeratedOutflowFlows(
      alg[AeratedTank_V], params[p::AeratedTank_V_Min], params[p::AeratedTank_V_MinOverflow],
      alg[AeratedTank_Qin], permeate_demand, alg[AeratedTank_SludgeDemand]);
  alg[AeratedTank_PermeateFlow] = q.permeate;
  alg[AeratedTank_PermeateFlowCopy] = q.permeate;
  alg[AeratedTank_SludgeFlow] = q.sludge;
  alg[AeratedTank_OverflowFlow] = q.overflow;

  const double vw = params[p::AeratedTank_SpecificVolumeWater];
  const double pass = params[p::AeratedTank_PassFraction];
  const double* conc = alg + AeratedTank_C;
  EvaluateTankStream(q.permeate, vw, pass, conc, alg + AeratedTank_Permeate);
  EvaluateTankStream(q.sludge, vw, 1.0 - pass, conc, alg + AeratedTank_Sludge);
  EvaluateTankStream(q.overflow, vw, 1.0, conc, alg + AeratedTank_Overflow);

  alg[AeratedTank_PermeateTSS] =
      (q.permeate != 0.0) ? -(alg + AeratedTank_Permeate)[comp::X_TSS] / q.permeate : 0.0;
  alg[AeratedTank_SludgeTSS] =
      (q.sludge != 0.0) ? -(alg + AeratedTank_Sludge)[comp::X_TSS] / q.sludge : 0.0;

  derivatives[s::AeratedTank_PermeatePumpingEnergy] =
      q.permeate * params[p::AeratedTank_PermeatePumpPressure] /
      (kJoulePerKilowattHour * params[p::AeratedTank_PermeatePumpEfficiency]);
  derivatives[s::AeratedTank_WithdrawnVolume] = q.sludge;
  alg[AeratedTank_PumpingEnergy] =
      params[p::AeratedTank_SludgeEnergyPerVolume] * states[s::AeratedTank_WithdrawnVolume] +
      states[s::AeratedTank_PermeatePumpingEnergy];
}

// ---------------------------------------------------------------- outlet quality blocks

struct OutletSlots {
  int inflow, inflow_copy, q, q_inflow, conc, totals;  // AlgVars; conc holds components 1..19
  int contents;                                        // Params, i_N_BM .. i_P_X_I
  int spec_volume;                                     // Params
};

namespace network {
inline constexpr OutletSlots kPermeateOutlet = {
    .inflow = a::Permeate_1_Inflow,
    .inflow_copy = a::Permeate_1_InflowCopy,
    .q = a::Permeate_1_Q,
    .q_inflow = a::Permeate_1_Q_Inflow,
    .conc = a::Permeate_1_C,
    .totals = a::Permeate_1_SolubleCOD,
    .contents = p::Permeate_1_i_N_BM,
    .spec_volume = p::Permeate_1_SpecificVolumeWater,
};
inline constexpr OutletSlots kWasteOutlet = {
    .inflow = a::Waste_1_Inflow,
    .inflow_copy = a::Waste_1_InflowCopy,
    .q = a::Waste_1_Q,
    .q_inflow = a::Waste_1_Q_Inflow,
    .conc = a::Waste_1_C,
    .totals = a::Waste_1_SolubleCOD,
    .contents = p::Waste_1_i_N_BM,
    .spec_volume = p::Waste_1_SpecificVolumeWater,
};
// The ten content parameters are contiguous in both blocks.
static_assert(p::Permeate_1_i_P_X_I == p::Permeate_1_i_N_BM + 9);
static_assert(p::Waste_1_i_P_X_I == p::Waste_1_i_N_BM + 9);
// ... and in the order of NutrientContents.
static_assert(p::Permeate_1_i_P_BM == p::Permeate_1_i_N_BM + 1 &&
              p::Permeate_1_i_N_S_I == p::Permeate_1_i_N_BM + 4 &&
              p::Permeate_1_i_N_X_I == p::Permeate_1_i_N_BM + 8);
static_assert(p::Waste_1_i_P_BM == p::Waste_1_i_N_BM + 1 &&
              p::Waste_1_i_N_S_I == p::Waste_1_i_N_BM + 4 &&
              p::Waste_1_i_N_X_I == p::Waste_1_i_N_BM + 8);
static_assert(a::Waste_1_BiodegradableCOD == a::Waste_1_SolubleCOD + 9);
}  // namespace network

// Positions of the totals, in slot order.
namespace outlet {
namespace a = layout::alg;
inline constexpr int kSolubleCOD = 0;
inline constexpr int kParticulateCOD = a::Permeate_1_ParticulateCOD - a::Permeate_1_SolubleCOD;
inline constexpr int kCOD = a::Permeate_1_COD - a::Permeate_1_SolubleCOD;
inline constexpr int kOrganicN = a::Permeate_1_OrganicN - a::Permeate_1_SolubleCOD;
inline constexpr int kTKN = a::Permeate_1_TKN - a::Permeate_1_SolubleCOD;
inline constexpr int kOrganicP = a::Permeate_1_OrganicP - a::Permeate_1_SolubleCOD;
inline constexpr int kTP = a::Permeate_1_TP - a::Permeate_1_SolubleCOD;
inline constexpr int kTSS = a::Permeate_1_TSS - a::Permeate_1_SolubleCOD;
inline constexpr int kFlow = a::Permeate_1_Flow - a::Permeate_1_SolubleCOD;
inline constexpr int kBiodegradableCOD = a::Permeate_1_BiodegradableCOD - a::Permeate_1_SolubleCOD;
}  // namespace outlet

// Inflow copy, volume flows, concentrations of components 1..19 (0 at no
// flow) and the quality totals, with the stand-alone outlet model's formulas.
template <const OutletSlots& O>
inline void EvaluateOutlet(const double* params, double* alg) {
  CopyVector(alg + O.inflow, alg + O.inflow_copy);
  const double vw = params[O.spec_volume];
  const double q = vw * alg[O.inflow_copy];
  const double q_inflow = vw * alg[O.inflow];
  alg[O.q] = q;
  alg[O.q_inflow] = q_inflow;
  // Indexed by component: c[comp::S_I] is the first stored concentration.
  double* c = alg + O.conc - comp::S_I;
  boundary::ComputeConcentrations(alg + O.inflow, q, c);
  // The ten contents lie in the order of NutrientContents.
  const NutrientContents n = ContentsInOutletOrder(params + O.contents);
  double* t = alg + O.totals;
  using namespace outlet;
  t[kSolubleCOD] = boundary::SolubleCOD(c);
  t[kParticulateCOD] = boundary::ParticulateCOD(c);
  t[kCOD] = boundary::TotalCOD(t[kSolubleCOD], t[kParticulateCOD]);
  t[kOrganicN] = boundary::OrganicN(c, n);
  t[kTKN] = boundary::TKN(c, t[kOrganicN]);
  t[kOrganicP] = boundary::OrganicP(c, n);
  t[kTP] = boundary::TotalP(c, t[kOrganicP]);
  t[kTSS] = boundary::TSS(c);
  t[kFlow] = q_inflow;
  t[kBiodegradableCOD] = boundary::BiodegradableCOD(c);
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_FLOW_NETWORK_H
