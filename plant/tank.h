// Mass balances of the plant's three completely mixed tanks.
//
// States are the masses M(i) of the 20 components. Per evaluation:
//   V    = sum_i v(i) M(i)                       (v: specific volumes, m3/g)
//   C(i) = M(i) / V, 0 when V = 0
//   Qin  = v(0) In(0)                            (only water counts)
//   fixed volume:     Out(i) = -C(i) Qin,  Tr(i) = In(i) + Out(i)
//   variable volume:  stream k with flow Q_k and pass factors s_k(i):
//                     water -Q_k / v(0), other i -C(i) Q_k s_k(i);
//                     Tr(i) = permeate(i) + sludge(i) + overflow(i) + In(i)
//   dM(i)/dt = Tr(i) + R(i)                      (R: conversion terms)
#ifndef NEROLA_PLANT_TANK_H
#define NEROLA_PLANT_TANK_H

#include "plant/components.h"
#include "plant/layout.h"

namespace nerola::plant {

// A slot a unit does not have.
inline constexpr int kNoSlot = -1;

// Slot bases of one tank; every member is the first slot of a 20-vector
// unless it names a scalar.
struct TankSlots {
  int mass;         // States
  int spec_volume;  // Params, v(0..19)
  int volume;       // AlgVars, scalar V
  int conc;         // AlgVars, C
  int inflow;       // AlgVars, filled by the connection
  int inflow_copy;  // AlgVars
  int qin;          // AlgVars, scalar
  int outflow;      // AlgVars (fixed-volume tanks only)
  int transport;    // AlgVars
  int conversion;   // AlgVars, R(i) from the biology
};

namespace tanks {
namespace p = layout::params;
namespace s = layout::states;
namespace a = layout::alg;

inline constexpr TankSlots kAnaerobic = {
    .mass = s::AnaerobicTank_M_Water,
    .spec_volume = p::AnaerobicTank_SpecificVolumeWater,
    .volume = a::AnaerobicTank_V,
    .conc = a::AnaerobicTank_C,
    .inflow = a::AnaerobicTank_Inflow,
    .inflow_copy = a::AnaerobicTank_InflowCopy,
    .qin = a::AnaerobicTank_Qin,
    .outflow = a::AnaerobicTank_Outflow,
    .transport = a::AnaerobicTank_Transport,
    .conversion = a::AnaerobicTank_Conversion,
};

inline constexpr TankSlots kAnoxic = {
    .mass = s::AnoxicTank_M_Water,
    .spec_volume = p::AnoxicTank_SpecificVolumeWater,
    .volume = a::AnoxicTank_V,
    .conc = a::AnoxicTank_C,
    .inflow = a::AnoxicTank_Inflow,
    .inflow_copy = a::AnoxicTank_InflowCopy,
    .qin = a::AnoxicTank_Qin,
    .outflow = a::AnoxicTank_Outflow,
    .transport = a::AnoxicTank_Transport,
    .conversion = a::AnoxicTank_Conversion,
};

inline constexpr TankSlots kAerated = {
    .mass = s::AeratedTank_M,
    .spec_volume = p::AeratedTank_SpecificVolumeWater,
    .volume = a::AeratedTank_V,
    .conc = a::AeratedTank_C,
    .inflow = a::AeratedTank_Inflow,
    .inflow_copy = a::AeratedTank_InflowCopy,
    .qin = a::AeratedTank_Qin,
    .outflow = kNoSlot,
    .transport = a::AeratedTank_Transport,
    .conversion = a::AeratedTank_Conversion,
};

// The 20 specific volumes and the 20 masses of each tank are contiguous.
static_assert(p::AnaerobicTank_SpecificVolume == p::AnaerobicTank_SpecificVolumeWater + 1);
static_assert(p::AnoxicTank_SpecificVolume == p::AnoxicTank_SpecificVolumeWater + 1);
static_assert(p::AeratedTank_SpecificVolume == p::AeratedTank_SpecificVolumeWater + 1);
static_assert(s::AnaerobicTank_M == s::AnaerobicTank_M_Water + 1);
static_assert(s::AnoxicTank_M == s::AnoxicTank_M_Water + 1);
}  // namespace tanks

// The per-component formulas below are shared by the vector evaluations and
// by the water-only flows of plant/flows_to_aerated_tank.h, so that both give
// the same bits.

// V = sum_i v(i) M(i), summed in component order.
template <const TankSlots& T>
inline double TankVolume(const double* params, const double* states) {
  const double* m = states + T.mass;
  const double* v = params + T.spec_volume;
  double volume = 0.0;
  for (int i = 0; i < kComponentCount; ++i) volume += v[i] * m[i];
  return volume;
}

// C(i) = M(i) / V, 0 when V = 0. One reciprocal would change the rounding of
// M/V, so every component divides.
inline double TankConcentration(double mass, double volume) {
  return (volume != 0.0) ? mass / volume : 0.0;
}

// Qin = v(0) In(0).
template <const TankSlots& T>
inline double TankInflowVolume(const double* params, double water_inflow) {
  return params[T.spec_volume] * water_inflow;
}

// Out(i) = -C(i) Qin.
inline double FixedTankOutflowEntry(double conc, double qin) { return -conc * qin; }

// Volume and guarded concentrations from the masses.
template <const TankSlots& T>
inline void EvaluateTankContents(const double* params, const double* states, double* alg) {
  const double* m = states + T.mass;
  const double volume = TankVolume<T>(params, states);
  alg[T.volume] = volume;
  for (int i = 0; i < kComponentCount; ++i) alg[T.conc + i] = TankConcentration(m[i], volume);
}

// Inflow copy and inflow volume flow (water only).
template <const TankSlots& T>
inline void EvaluateTankInflow(const double* params, double* alg) {
  for (int i = 0; i < kComponentCount; ++i) alg[T.inflow_copy + i] = alg[T.inflow + i];
  alg[T.qin] = TankInflowVolume<T>(params, alg[T.inflow_copy]);
}

// The single outflow of a fixed-volume tank carries Qin at the tank's
// concentrations, water included.
template <const TankSlots& T>
inline void EvaluateFixedTankOutflow(double* alg) {
  static_assert(T.outflow != kNoSlot, "only fixed-volume tanks have a single outflow");
  const double qin = alg[T.qin];
  for (int i = 0; i < kComponentCount; ++i) {
    alg[T.outflow + i] = FixedTankOutflowEntry(alg[T.conc + i], qin);
  }
}

// Transport and mass derivatives of a fixed-volume tank.
template <const TankSlots& T>
inline void EvaluateFixedTankBalance(double* alg, double* derivatives) {
  for (int i = 0; i < kComponentCount; ++i) {
    const double transport = alg[T.inflow + i] + alg[T.outflow + i];
    alg[T.transport + i] = transport;
    derivatives[T.mass + i] = transport + alg[T.conversion + i];
  }
}

// One outflow stream of the variable-volume tank: water leaves by volume, the
// soluble components at the tank's concentrations, the particulate ones with
// the stream's pass factor.
inline void EvaluateTankStream(double flow, double water_volume, double particulate_pass,
                               const double* conc, double* stream) {
  stream[comp::H2O] = -flow / water_volume;
  for (int i = 1; i < kFirstParticulate; ++i) stream[i] = -conc[i] * flow;
  for (int i = kFirstParticulate; i < kComponentCount; ++i) {
    stream[i] = -conc[i] * flow * particulate_pass;
  }
}

// Transport and mass derivatives of the variable-volume tank from its three
// outflow vectors, summed in the order permeate, sludge, overflow, inflow.
template <const TankSlots& T>
inline void EvaluateVariableTankBalance(const double* permeate, const double* sludge,
                                        const double* overflow, double* alg, double* derivatives) {
  for (int i = 0; i < kComponentCount; ++i) {
    const double transport = permeate[i] + sludge[i] + overflow[i] + alg[T.inflow + i];
    alg[T.transport + i] = transport;
    derivatives[T.mass + i] = transport + alg[T.conversion + i];
  }
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_TANK_H
