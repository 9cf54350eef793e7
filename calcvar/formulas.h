// The formulas of the calculated variables, over the values the kernel's
// getter returned, numbered in the order of the calls (g[0] is the first call's
// value). The call order of each family is fixed by its enum below; the path
// lists in catalog.h follow the same enums.
//
// Every quotient is taken unguarded: a zero divisor yields the IEEE infinity
// (or NaN for 0/0), which is the value the kernel gets.
#ifndef NEROLA_CALCVAR_FORMULAS_H
#define NEROLA_CALCVAR_FORMULAS_H

#include <cstddef>

namespace nerola::calcvar {

// Suspended solids of X_PP, g TSS per g P: a fixed factor of the plug-ins, not
// a model parameter.
inline constexpr double kTssPerPolyPhosphate = 3.23;
// Suspended solids of X_PHA, g TSS per g COD: likewise fixed.
inline constexpr double kTssPerStoredPha = 0.6;
// Mass of one m3 of water, g: a tank's Inflow(H2O) is a water mass flow in g/d,
// so a volume times this factor is the matching water mass.
inline constexpr double kWaterGramsPerCubicMetre = 1000000.0;
// Days per hour: turns a flow per day into a flow per hour, so retention times
// come out in hours.
inline constexpr double kDaysPerHour = 1.0 / 24.0;

enum class Formula {
  kSuspendedSolids,       // MLSS of one tank, g/m3
  kInflow,                // influent volume flow, m3/d
  kTotalSludgeAge,        // total sludge retention time, d
  kActualRetentionTime,   // tank volume over its water mass inflow, h
  kNominalRetentionTime,  // tank volume over the influent volume flow, h
};

// The family's name, as the summary lists it for the pages.
constexpr const char* FormulaName(Formula formula) {
  switch (formula) {
    case Formula::kSuspendedSolids:
      return "suspended solids";
    case Formula::kInflow:
      return "inflow";
    case Formula::kTotalSludgeAge:
      return "sludge age";
    case Formula::kActualRetentionTime:
      return "actual retention time";
    case Formula::kNominalRetentionTime:
      return "nominal retention time";
  }
  return "";
}

// Calls of the suspended solids: i_TSS_BM is read again before each biomass.
enum SuspendedSolidsCall : std::size_t {
  kSsTssPerBiomassForH,
  kSsX_H,
  kSsTssPerBiomassForPao,
  kSsX_PAO,
  kSsTssPerBiomassForAut,
  kSsX_AUT,
  kSsTssPerX_S,
  kSsX_S,
  kSsTssPerX_I,
  kSsX_I,
  kSsX_PP,
  kSsX_PHA,
  kSuspendedSolidsCalls
};

enum InflowCall : std::size_t { kInInfluentFlow, kInflowCalls };

// Calls of the total sludge age: the aerated tank's MLSS is read twice, first
// for the sludge it holds and last for the sludge wasted.
enum TotalSludgeAgeCall : std::size_t {
  kSrtMlssAerated,
  kSrtVolumeAeratedMin,
  kSrtMlssAnoxic,
  kSrtVolumeAnoxic,
  kSrtMlssAnaerobic,
  kSrtVolumeAnaerobic,
  kSrtWasteFlow,
  kSrtMlssAeratedWasted,
  kTotalSludgeAgeCalls
};

// Both retention times read the volume first, then the flow.
enum RetentionTimeCall : std::size_t { kHrtVolume, kHrtFlow, kRetentionTimeCalls };

constexpr std::size_t CallCount(Formula formula) {
  switch (formula) {
    case Formula::kSuspendedSolids:
      return kSuspendedSolidsCalls;
    case Formula::kInflow:
      return kInflowCalls;
    case Formula::kTotalSludgeAge:
      return kTotalSludgeAgeCalls;
    case Formula::kActualRetentionTime:
    case Formula::kNominalRetentionTime:
      return kRetentionTimeCalls;
  }
  return 0;
}

// MLSS = i_TSS_BM·X_H + i_TSS_BM·X_PAO + i_TSS_BM·X_AUT + i_TSS_X_S·X_S
//        + i_TSS_X_I·X_I + 3.23·X_PP + 0.6·X_PHA, summed left to right.
// X_TSS, X_MeOH and X_MeP do not enter.
constexpr double SuspendedSolids(const double (&g)[kSuspendedSolidsCalls]) {
  return g[kSsTssPerBiomassForH] * g[kSsX_H] + g[kSsTssPerBiomassForPao] * g[kSsX_PAO] +
         g[kSsTssPerBiomassForAut] * g[kSsX_AUT] + g[kSsTssPerX_S] * g[kSsX_S] +
         g[kSsTssPerX_I] * g[kSsX_I] + kTssPerPolyPhosphate * g[kSsX_PP] +
         kTssPerStoredPha * g[kSsX_PHA];
}

constexpr double Inflow(const double (&g)[kInflowCalls]) { return g[kInInfluentFlow]; }

// SRT = (MLSS_aer·V_Min + MLSS_anox·Vol_anox + MLSS_anaer·Vol_anaer)
//       / (MLSS_aer·Q_waste): sludge held over sludge wasted per day, the
// aerated tank counted at its minimum volume.
constexpr double TotalSludgeAge(const double (&g)[kTotalSludgeAgeCalls]) {
  const double held = g[kSrtMlssAerated] * g[kSrtVolumeAeratedMin] +
                      g[kSrtMlssAnoxic] * g[kSrtVolumeAnoxic] +
                      g[kSrtMlssAnaerobic] * g[kSrtVolumeAnaerobic];
  return held / (g[kSrtMlssAeratedWasted] * g[kSrtWasteFlow]);
}

// HRT = (V·1000000) / (Inflow(H2O)·1/24): water mass held over water mass flow
// per hour.
constexpr double ActualRetentionTime(const double (&g)[kRetentionTimeCalls]) {
  return (g[kHrtVolume] * kWaterGramsPerCubicMetre) / (g[kHrtFlow] * kDaysPerHour);
}

// HRT = V / (Q_influent·1/24): the influent's flow is already a volume flow.
constexpr double NominalRetentionTime(const double (&g)[kRetentionTimeCalls]) {
  return g[kHrtVolume] / (g[kHrtFlow] * kDaysPerHour);
}

// The formula of one family over its calls' values; the array's length is
// the family's call count, so a mismatched list fails to compile.
template <Formula kFormula>
constexpr double Evaluate(const double (&g)[CallCount(kFormula)]) {
  if constexpr (kFormula == Formula::kSuspendedSolids) {
    return SuspendedSolids(g);
  } else if constexpr (kFormula == Formula::kInflow) {
    return Inflow(g);
  } else if constexpr (kFormula == Formula::kTotalSludgeAge) {
    return TotalSludgeAge(g);
  } else if constexpr (kFormula == Formula::kActualRetentionTime) {
    return ActualRetentionTime(g);
  } else {
    static_assert(kFormula == Formula::kNominalRetentionTime);
    return NominalRetentionTime(g);
  }
}

}  // namespace nerola::calcvar

#endif  // NEROLA_CALCVAR_FORMULAS_H
