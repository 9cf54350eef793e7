// Per-tank copies of the biological parameters and the stoichiometric matrix
// built from them, both written by ComputeInitial into Params.
//
// The matrix is 22 rows (21 processes and oxygen transfer) by 20 components,
// row-major: the coefficient of component i in process j is
// matrix[kComponentCount * j + i], positive for what the process forms; the
// rows are the processes of processes.h, the same in every tank.
#ifndef NEROLA_PLANT_STOICHIOMETRY_H
#define NEROLA_PLANT_STOICHIOMETRY_H

#include "plant/composition.h"
#include "plant/layout.h"
#include "plant/processes.h"

namespace nerola::plant::stoich {

// Conversion constants of the coefficients; the oxygen equivalents of
// nitrogen are in composition.h. The anoxic storage of X_PP multiplies by
// the reciprocal of 2.86 instead of dividing by it.
inline constexpr double kNitrateOxygenEquivalentReciprocal = 0.3496503496503497;
inline constexpr double kTssPerPolyPhosphate = 3.23;  // g TSS per g P of X_PP
inline constexpr double kTssPerPha = 0.6;             // g TSS per g COD of X_PHA
inline constexpr double kTssPerPrecipitatedP = 1.42;  // g TSS formed per g P precipitated
inline constexpr double kMetalHydroxidePerP = 3.45;   // g X_MeOH consumed per g P
inline constexpr double kMetalPhosphatePerP = 4.87;   // g X_MeP formed per g P

// Moles of charge carried per unit of a component; S_ALK itself is in moles
// of charge.
inline constexpr double kChargePerAmmoniumN = 0.07142857142857142;       // 1/14, per g N
inline constexpr double kChargePerNitrateN = 0.07142857142857142;        // 1/14, per g N
inline constexpr double kChargePerPhosphateP = 0.04838709677419355;      // 1.5/31, per g P
inline constexpr double kChargePerAcetateCod = 0.015625;                 // 1/64, per g COD
inline constexpr double kChargePerPolyPhosphateP = 0.03225806451612903;  // 1/31, per g P

// Copies every plant-level parameter that has a kinetic field into `block`
// (72 doubles) from `params` (the whole Params array).
void FillKineticBlock(const double* params, double* block);

// Writes all 440 entries of `matrix` from the tank's kinetic `block`: the
// listed coefficients, S_ALK by charge balance, every other entry 0.
void FillStoichMatrix(const double* block, double* matrix);

// The S_ALK coefficient that balances the charge of one matrix row.
double ChargeBalancingAlkalinity(const double* row);

}  // namespace nerola::plant::stoich

#endif  // NEROLA_PLANT_STOICHIOMETRY_H
