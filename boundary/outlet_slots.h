// Slot table of the stand-alone outlet quality model: every array position it
// uses, written once here.
#ifndef NEROLA_BOUNDARY_OUTLET_SLOTS_H
#define NEROLA_BOUNDARY_OUTLET_SLOTS_H

#include "frame/model_library.h"
#include "plant/components.h"

namespace nerola::boundary::outlet {

// Params: the ten nitrogen and phosphorus contents and the specific volume of
// water; 0, 11 and 13..31 are carried for the kernel.
namespace params {
enum : int {
  i_N_BM = 1,   // g N / g COD of biomass (X_H, X_PAO, X_AUT)
  i_P_BM = 2,   // g P / g COD of biomass
  i_N_S_F = 3,  // g N / g COD
  i_P_S_F = 4,
  i_N_S_I = 5,
  i_P_S_I = 6,
  i_N_X_S = 7,
  i_P_X_S = 8,
  i_N_X_I = 9,
  i_P_X_I = 10,
  SpecificVolumeWater = 12,  // m3/g, derived by ComputeInitial
  kCount = 32,
};
}  // namespace params

// InputVars: mass flow (g/d) of component k entering the outlet, at k.
namespace inputs {
enum : int { Water = comp::H2O, kCount = kComponentCount };
}  // namespace inputs

namespace alg {
inline constexpr int Inflow = 0;             // 20 mass flows, g/d, a copy of InputVars
inline constexpr int Q = 20;                 // m3/d, divisor of the concentrations
inline constexpr int Q_Inflow = 21;          // m3/d, the same value, source of the flow output
inline constexpr int Concentration = 22;     // 19 concentrations, g/m3, components S_I..X_MeP
inline constexpr int SolubleCOD = 41;        // g COD/m3
inline constexpr int ParticulateCOD = 42;    // g COD/m3
inline constexpr int OrganicN = 43;          // g N/m3
inline constexpr int OrganicP = 44;          // g P/m3
inline constexpr int BiodegradableCOD = 45;  // g COD/m3
inline constexpr int kCount = 46;
// Base such that the concentration of component k sits at ConcentrationBase + k.
inline constexpr int ConcentrationBase = Concentration - int{comp::S_I};
static_assert(Inflow + kComponentCount == Q && Q_Inflow + 1 == Concentration);
static_assert(Concentration + (kComponentCount - 1) == SolubleCOD);
static_assert(BiodegradableCOD + 1 == kCount);
}  // namespace alg

namespace outputs {
enum : int {
  TotalCOD = 0,  // g COD/m3
  TKN = 1,       // g N/m3
  TotalP = 2,    // g P/m3
  TSS = 3,       // g TSS/m3
  Flow = 4,      // m3/d
  kCount = 5,
};
}  // namespace outputs

inline constexpr frame::ArrayCounts kCounts = {
    params::kCount, 1, inputs::kCount, outputs::kCount, alg::kCount, 0, 0, 0, 0, 0, 0};

}  // namespace nerola::boundary::outlet

#endif  // NEROLA_BOUNDARY_OUTLET_SLOTS_H
