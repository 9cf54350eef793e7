// The biological conversion model of one completely mixed tank, written once
// over a constexpr slot-base struct and instantiated for the three tanks.
//
// Concentrations (g/m3) are the tank's C(i); corrected constants
//   X(T) = theta_X^(T - T_ref) * X   for k_H, K_X, mu_H, q_fe, b_H, q_PHA, q_PP,
//                                     mu_PAO, b_PAO, b_PP, b_PHA, mu_AUT, b_AUT
// Switches
//   M_O = S_O/(K_O2+S_O)      I_O = K_O2/(K_O2+S_O)
//   M_NO = S_NO/(K_NO3+S_NO)  I_NO = K_NO3/(K_NO3+S_NO)
//   M_F = S_F/(K_F+S_F)  M_A = S_A/(K_A+S_A)  M_NH = S_NH/(K_NH4+S_NH)
//   M_PO = S_PO/(K_P+S_PO)  M_ALK = S_ALK/(K_ALK+S_ALK)
//   M_XS = (X_S/X_H)/(X_S/X_H + K_X(T))  M_PHA = (X_PHA/X_PAO)/(X_PHA/X_PAO + K_PHA)
// Process rates rho_j, g/(m3 d), j numbering the processes as processes.h
// does (f_F = S_F/(S_F+S_A), f_A = S_A/(S_F+S_A),
// L_x(b) = (eta_x I_O M_NO + M_O) b, pp = X_PP/X_PAO):
//   rho_0  = k_H(T) M_O M_XS X_H                 aerobic hydrolysis
//   rho_1  = k_H(T) eta_NO3 I_O M_NO M_XS X_H    anoxic hydrolysis
//   rho_2  = k_H(T) eta_fe I_O I_NO M_XS X_H     anaerobic hydrolysis
//   rho_3  = f_F mu_H(T) M_O M_F M_NH M_PO M_ALK X_H
//   rho_4  = f_A mu_H(T) M_O M_A M_NH M_PO M_ALK X_H
//   rho_5  = f_F mu_H(T) eta_NO3_H I_O M_F M_NH M_NO M_PO M_ALK X_H
//   rho_6  = f_A mu_H(T) eta_NO3_H I_O M_A M_NH M_NO M_PO M_ALK X_H
//   rho_7  = S_F/(K_fe+S_F) q_fe(T) I_O I_NO M_ALK X_H       fermentation
//   rho_8  = L_H(b_H(T)) X_H
//   rho_9  = q_PHA(T) M_A M_ALK X_PP / (pp + K_PP)          PHA storage
//   rho_10 = q_PP(T) M_O S_PO/(S_PO+K_PS) M_ALK M_PHA (K_MAX-pp)/(K_IPP+K_MAX-pp) X_PAO
//   rho_11 = rho_10 eta_NO3_PAO K_O2/S_O M_NO
//   rho_12 = mu_PAO(T) M_O M_NH M_ALK M_PO M_PHA X_PAO
//   rho_13 = rho_12 eta_NO3_PAO K_O2/S_O M_NO
//   rho_14..16 = L_PAO(b_PAO(T), b_PP(T), b_PHA(T)) (X_PAO, X_PP, X_PHA) M_ALK
//   rho_17 = mu_AUT(T) S_O/(S_O+K_O2_AUT) S_NH/(S_NH+K_NH4_AUT) M_PO S_ALK/(S_ALK+K_ALK_AUT) X_AUT
//   rho_18 = L_AUT(b_AUT(T)) X_AUT
//   rho_19 = k_PRE S_PO X_MeOH                   precipitation
//   rho_20 = S_ALK/(K_ALK_AUT+S_ALK) k_RED X_MeP  redissolution
//   rho_21 = (S_O_sat(T) - S_O) KLa              oxygen transfer,
//   S_O_sat(T) = 14.65 - 0.41 T + 0.00799 T^2 - 7.78e-5 T^3
// Conversion terms (g/d): R_i = sum_j (nu_ji * rho_j) * V, j in order.
//
// Where a rate divides by a quantity that is exactly zero (S_O in rho_11 and
// rho_13, X_H in M_XS, X_PAO in the X_PP/X_PAO and X_PHA/X_PAO ratios,
// S_F + S_A in rho_3..rho_6) the rate takes the continuous limit of the same
// expression instead of 0 * inf:
//   S_O = 0:        rho_11 = rho_10[M_O -> I_O] * eta_NO3_PAO * M_NO
//                   rho_13 = rho_12[M_O -> I_O] * eta_NO3_PAO * M_NO
//                   (M_O * K_O2 / S_O equals I_O for S_O > 0)
//   X_H = 0:        M_XS = 1 if X_S != 0 else 0 (ratio to +-inf or 0); rho_0..2 = 0
//   X_PAO = 0:      M_PHA = 1 if X_PHA != 0 else 0; rho_9 = rho_10 = rho_11 = 0
//   S_F + S_A = 0:  rho_3..rho_6 = 0
#ifndef NEROLA_PLANT_BIOLOGY_H
#define NEROLA_PLANT_BIOLOGY_H

#include "plant/components.h"
#include "plant/composition.h"
#include "plant/conversion.h"
#include "plant/layout.h"
#include "plant/processes.h"
#include "plant/tank.h"
#include "plant/temperature_correction.h"

namespace nerola::plant {

// Slot bases of one tank's biology block.
struct BiologySlots {
  int volume;               // AlgVars, V of the tank
  int conc;                 // AlgVars, C(0..19)
  int head;                 // AlgVars, T: the block from the temperature to b_AUT(T)
  int kinetics;             // Params, kinetic block
  int stoich;               // Params, 22 x 20 matrix, row-major
  int f_bod;                // Params
  int aeration_efficiency;  // Params
  int mixing_intensity;     // Params
  int kla_mixing_limit;     // Params
  int mix_when_aerated;     // Params
  int kla_kernel;           // AlgVars, kernel KLa; kNoSlot where the controller sets KLa
  int kla;                  // AlgVars
  int s_o_sat;              // AlgVars
  int conversion;           // AlgVars, R(0..19)
  int out_s_o;              // AlgVars, copy of S_O; kNoSlot where the controller measures it
  int outputs;              // AlgVars, 16 outputs from the S_NH copy to the KLa copy
  int aeration_energy;      // AlgVars
  int mixing_power;         // AlgVars
  int mixing_energy;        // AlgVars
  int aeration_integral;    // States
  int mixing_integral;      // States
};

// Offsets inside the block that starts at the temperature and inside the
// 16 outputs; the anaerobic tank's names define them, the static_asserts
// below show the other tanks share them.
namespace bio {
namespace a = layout::alg;
inline constexpr int kT = 0;
inline constexpr int kT_Kernel = a::AnaerobicTank_T_Kernel - a::AnaerobicTank_T;
inline constexpr int k_k_H_T = a::AnaerobicTank_k_H_T - a::AnaerobicTank_T;
inline constexpr int kM_O = a::AnaerobicTank_M_O - a::AnaerobicTank_T;
inline constexpr int kK_X_T = a::AnaerobicTank_K_X_T - a::AnaerobicTank_T;
inline constexpr int kM_XS = a::AnaerobicTank_M_XS - a::AnaerobicTank_T;
inline constexpr int kRate = a::AnaerobicTank_Rate - a::AnaerobicTank_T;
inline constexpr int kI_O = a::AnaerobicTank_I_O - a::AnaerobicTank_T;
inline constexpr int kM_NO = a::AnaerobicTank_M_NO - a::AnaerobicTank_T;
inline constexpr int kI_NO = a::AnaerobicTank_I_NO - a::AnaerobicTank_T;
inline constexpr int k_mu_H_T = a::AnaerobicTank_mu_H_T - a::AnaerobicTank_T;
inline constexpr int kM_F = a::AnaerobicTank_M_F - a::AnaerobicTank_T;
inline constexpr int kM_NH = a::AnaerobicTank_M_NH - a::AnaerobicTank_T;
inline constexpr int kM_PO = a::AnaerobicTank_M_PO - a::AnaerobicTank_T;
inline constexpr int kM_ALK = a::AnaerobicTank_M_ALK - a::AnaerobicTank_T;
inline constexpr int kM_A = a::AnaerobicTank_M_A - a::AnaerobicTank_T;
inline constexpr int k_q_fe_T = a::AnaerobicTank_q_fe_T - a::AnaerobicTank_T;
inline constexpr int k_b_H_T = a::AnaerobicTank_b_H_T - a::AnaerobicTank_T;
inline constexpr int k_q_PHA_T = a::AnaerobicTank_q_PHA_T - a::AnaerobicTank_T;
inline constexpr int k_q_PP_T = a::AnaerobicTank_q_PP_T - a::AnaerobicTank_T;
inline constexpr int kM_PHA = a::AnaerobicTank_M_PHA - a::AnaerobicTank_T;
inline constexpr int k_mu_PAO_T = a::AnaerobicTank_mu_PAO_T - a::AnaerobicTank_T;
inline constexpr int k_b_PAO_T = a::AnaerobicTank_b_PAO_T - a::AnaerobicTank_T;
inline constexpr int k_b_PP_T = a::AnaerobicTank_b_PP_T - a::AnaerobicTank_T;
inline constexpr int k_b_PHA_T = a::AnaerobicTank_b_PHA_T - a::AnaerobicTank_T;
inline constexpr int k_mu_AUT_T = a::AnaerobicTank_mu_AUT_T - a::AnaerobicTank_T;
inline constexpr int k_b_AUT_T = a::AnaerobicTank_b_AUT_T - a::AnaerobicTank_T;

inline constexpr int kOutS_NH = 0;
inline constexpr int kOutS_NO = a::AnaerobicTank_Out_S_NO - a::AnaerobicTank_Out_S_NH;
inline constexpr int kOutX_TSS = a::AnaerobicTank_Out_X_TSS - a::AnaerobicTank_Out_S_NH;
inline constexpr int kCOD = a::AnaerobicTank_COD - a::AnaerobicTank_Out_S_NH;
inline constexpr int kBOD = a::AnaerobicTank_BOD - a::AnaerobicTank_Out_S_NH;
inline constexpr int kTN = a::AnaerobicTank_TN - a::AnaerobicTank_Out_S_NH;
inline constexpr int kTKN = a::AnaerobicTank_TKN - a::AnaerobicTank_Out_S_NH;
inline constexpr int kTP = a::AnaerobicTank_TP - a::AnaerobicTank_Out_S_NH;
inline constexpr int kOutS_PO = a::AnaerobicTank_Out_S_PO - a::AnaerobicTank_Out_S_NH;
inline constexpr int kOutV = a::AnaerobicTank_Out_V - a::AnaerobicTank_Out_S_NH;
inline constexpr int kOUR = a::AnaerobicTank_OUR - a::AnaerobicTank_Out_S_NH;
inline constexpr int kDenitrification =
    a::AnaerobicTank_DenitrificationRate - a::AnaerobicTank_Out_S_NH;
inline constexpr int kNitrification =
    a::AnaerobicTank_NitrificationRate - a::AnaerobicTank_Out_S_NH;
inline constexpr int kNH_Removal = a::AnaerobicTank_NH_RemovalRate - a::AnaerobicTank_Out_S_NH;
inline constexpr int kPO_Removal = a::AnaerobicTank_PO_RemovalRate - a::AnaerobicTank_Out_S_NH;
inline constexpr int kOutKLa = a::AnaerobicTank_Out_KLa - a::AnaerobicTank_Out_S_NH;
inline constexpr int kOutputCount = kOutKLa + 1;

inline constexpr int kRateCount = layout::kProcessCount;

// Oxygen saturation polynomial in the temperature (degrees Celsius), g O2/m3.
inline constexpr double kSatC0 = 14.65;
inline constexpr double kSatC1 = 0.41;
inline constexpr double kSatC2 = 0.00799;
inline constexpr double kSatC3 = 7.78e-05;

}  // namespace bio

// The three instances.
namespace tanks {
namespace p = layout::params;
namespace s = layout::states;
namespace a = layout::alg;

inline constexpr BiologySlots kAnaerobicBiology = {
    .volume = a::AnaerobicTank_V,
    .conc = a::AnaerobicTank_C,
    .head = a::AnaerobicTank_T,
    .kinetics = p::AnaerobicTank_Kinetics,
    .stoich = p::AnaerobicTank_Stoich,
    .f_bod = p::AnaerobicTank_f_BOD,
    .aeration_efficiency = p::AnaerobicTank_AerationEfficiency,
    .mixing_intensity = p::AnaerobicTank_MixingIntensity,
    .kla_mixing_limit = p::AnaerobicTank_KLa_MixingLimit,
    .mix_when_aerated = p::AnaerobicTank_MixWhenAerated,
    .kla_kernel = a::AnaerobicTank_KLa_Kernel,
    .kla = a::AnaerobicTank_KLa,
    .s_o_sat = a::AnaerobicTank_S_O_Sat,
    .conversion = a::AnaerobicTank_Conversion,
    .out_s_o = a::AnaerobicTank_Out_S_O,
    .outputs = a::AnaerobicTank_Out_S_NH,
    .aeration_energy = a::AnaerobicTank_AerationEnergy,
    .mixing_power = a::AnaerobicTank_MixingPower,
    .mixing_energy = a::AnaerobicTank_MixingEnergy,
    .aeration_integral = s::AnaerobicTank_AerationIntegral,
    .mixing_integral = s::AnaerobicTank_MixingIntegral,
};

inline constexpr BiologySlots kAnoxicBiology = {
    .volume = a::AnoxicTank_V,
    .conc = a::AnoxicTank_C,
    .head = a::AnoxicTank_T,
    .kinetics = p::AnoxicTank_Kinetics,
    .stoich = p::AnoxicTank_Stoich,
    .f_bod = p::AnoxicTank_f_BOD,
    .aeration_efficiency = p::AnoxicTank_AerationEfficiency,
    .mixing_intensity = p::AnoxicTank_MixingIntensity,
    .kla_mixing_limit = p::AnoxicTank_KLa_MixingLimit,
    .mix_when_aerated = p::AnoxicTank_MixWhenAerated,
    .kla_kernel = a::AnoxicTank_KLa_Kernel,
    .kla = a::AnoxicTank_KLa,
    .s_o_sat = a::AnoxicTank_S_O_Sat,
    .conversion = a::AnoxicTank_Conversion,
    .out_s_o = a::AnoxicTank_Out_S_O,
    .outputs = a::AnoxicTank_Out_S_NH,
    .aeration_energy = a::AnoxicTank_AerationEnergy,
    .mixing_power = a::AnoxicTank_MixingPower,
    .mixing_energy = a::AnoxicTank_MixingEnergy,
    .aeration_integral = s::AnoxicTank_AerationIntegral,
    .mixing_integral = s::AnoxicTank_MixingIntegral,
};

inline constexpr BiologySlots kAeratedBiology = {
    .volume = a::AeratedTank_V,
    .conc = a::AeratedTank_C,
    .head = a::AeratedTank_T,
    .kinetics = p::AeratedTank_Kinetics,
    .stoich = p::AeratedTank_Stoich,
    .f_bod = p::AeratedTank_f_BOD,
    .aeration_efficiency = p::AeratedTank_AerationEfficiency,
    .mixing_intensity = p::AeratedTank_MixingIntensity,
    .kla_mixing_limit = p::AeratedTank_KLa_MixingLimit,
    .mix_when_aerated = p::AeratedTank_MixWhenAerated,
    .kla_kernel = kNoSlot,
    .kla = a::AeratedTank_KLa,
    .s_o_sat = a::AeratedTank_S_O_Sat,
    .conversion = a::AeratedTank_Conversion,
    .out_s_o = kNoSlot,
    .outputs = a::AeratedTank_Out_S_NH,
    .aeration_energy = a::AeratedTank_AerationEnergy,
    .mixing_power = a::AeratedTank_MixingPower,
    .mixing_energy = a::AeratedTank_MixingEnergy,
    .aeration_integral = s::AeratedTank_AerationIntegral,
    .mixing_integral = s::AeratedTank_MixingIntegral,
};

// From the temperature on, the anoxic block is the anaerobic one shifted by
// 111 slots; the aerated tank's temperature-to-b_AUT block by 409.
inline constexpr int kAnoxicShift = 111;
inline constexpr int kAeratedShift = 409;
static_assert(a::AnoxicTank_T == a::AnaerobicTank_T + kAnoxicShift);
static_assert(a::AnoxicTank_Rate == a::AnaerobicTank_Rate + kAnoxicShift);
static_assert(a::AnoxicTank_KLa == a::AnaerobicTank_KLa + kAnoxicShift);
static_assert(a::AnoxicTank_Conversion == a::AnaerobicTank_Conversion + kAnoxicShift);
static_assert(a::AnoxicTank_Out_S_NH == a::AnaerobicTank_Out_S_NH + kAnoxicShift);
static_assert(a::AnoxicTank_MixingEnergy == a::AnaerobicTank_MixingEnergy + kAnoxicShift);
static_assert(a::AeratedTank_T == a::AnaerobicTank_T + kAeratedShift);
static_assert(a::AeratedTank_I_O == a::AnaerobicTank_I_O + kAeratedShift);
static_assert(a::AeratedTank_b_AUT_T == a::AnaerobicTank_b_AUT_T + kAeratedShift);
// Every tank's offsets inside the block match the anaerobic ones.
static_assert(a::AnoxicTank_M_PHA - a::AnoxicTank_T == bio::kM_PHA);
static_assert(a::AeratedTank_M_PHA - a::AeratedTank_T == bio::kM_PHA);
static_assert(a::AeratedTank_Rate - a::AeratedTank_T == bio::kRate);
static_assert(a::AeratedTank_Out_KLa - a::AeratedTank_Out_S_NH == bio::kOutKLa);
static_assert(a::AnoxicTank_Out_KLa - a::AnoxicTank_Out_S_NH == bio::kOutKLa);
static_assert(bio::kRate + bio::kRateCount == bio::kI_O);
static_assert(bio::kOutputCount == 16);
}  // namespace tanks

inline double OxygenSaturation(double t) {
  using namespace bio;
  return kSatC0 - kSatC1 * t + kSatC2 * t * t - kSatC3 * t * t * t;
}

// Mixing power: counted below the KLa limit, at KLa = 0, or while aerated
// when the tank mixes also then.
inline double MixingPower(double kla, double kla_limit, double mix_when_aerated, double intensity,
                          double volume) {
  if (kla < kla_limit) return intensity * volume;
  if (kla != 0.0) return (mix_when_aerated == 0.0) ? 0.0 : intensity * volume;
  return intensity * volume;
}

// One tank's outputs, from its concentrations, rates rho_j, conversion terms
// R_i (g/d) and volume V, with biomass = X_H + X_AUT + X_PAO:
//
//   COD = S_A + S_F + S_I + X_H + X_AUT + X_S + X_I + X_PAO + X_PHA
//   BOD = ((1 - f_X_I) biomass + S_A + S_F + X_S + X_PHA) f_BOD
//   TN  = S_NO + S_NH + i_N_S_I S_I + i_N_S_F S_F + i_N_X_I X_I + i_N_X_S X_S + i_N_BM biomass
//   TKN = TN without S_NO
//   TP  = S_PO + X_PP + 0.205 X_MeP + i_P_S_I S_I + i_P_S_F S_F + i_P_X_I X_I + i_P_X_S X_S
//         + i_P_BM biomass
//   nitrification   = nu(aerobic growth of X_AUT, S_NO) rho(aerobic growth of X_AUT)
//   OUR             = -R_S_O / V + nu(oxygen transfer, S_O) rho(oxygen transfer)
//   denitrification = -R_S_NO / V + nitrification
//   NH4 removal     = -R_S_NH / V,   PO4 removal = -R_S_PO / V
//
// The rates per volume are 0 in an empty tank. The totals are composition.h's
// sums, each naming its terms in its own written order of summation.
template <const BiologySlots& B>
inline void WriteTankOutputs(const double* params, const double* c, const double* nu,
                             const double* r, const double* conversion, double volume, double kla,
                             double* alg) {
  namespace kf = layout::kinetic;
  const double* k = params + B.kinetics;
  const double S_O = c[comp::S_O], S_F = c[comp::S_F], S_A = c[comp::S_A];
  const double S_NO = c[comp::S_NO], S_PO = c[comp::S_PO], S_NH = c[comp::S_NH];
  const double S_I = c[comp::S_I];
  const double X_I = c[comp::X_I], X_S = c[comp::X_S], X_H = c[comp::X_H];
  const double X_PAO = c[comp::X_PAO], X_PHA = c[comp::X_PHA];
  const double X_AUT = c[comp::X_AUT], X_TSS = c[comp::X_TSS];

  if constexpr (B.out_s_o != kNoSlot) alg[B.out_s_o] = S_O;
  double* out = alg + B.outputs;
  const double biomass = X_H + X_AUT + X_PAO;
  out[bio::kOutS_NH] = S_NH;
  out[bio::kOutS_NO] = S_NO;
  out[bio::kOutX_TSS] = X_TSS;
  out[bio::kCOD] = S_A + S_F + S_I + X_H + X_AUT + X_S + X_I + X_PAO + X_PHA;
  out[bio::kBOD] = ((1.0 - k[kf::f_X_I]) * biomass + S_A + S_F + X_S + X_PHA) * params[B.f_bod];
  const NutrientContents contents = ContentsFromKinetics(k);
  out[bio::kTN] =
      NitrogenSum<comp::S_NO, comp::S_NH, comp::S_I, comp::S_F, comp::X_I, comp::X_S, kBiomass>(
          c, contents);
  out[bio::kTKN] =
      NitrogenSum<comp::S_NH, comp::S_I, comp::S_F, comp::X_I, comp::X_S, kBiomass>(c, contents);
  out[bio::kTP] = PhosphorusSum<comp::S_PO, comp::X_PP, comp::X_MeP, comp::S_I, comp::S_F,
                                comp::X_I, comp::X_S, kBiomass>(c, contents);
  out[bio::kOutS_PO] = S_PO;
  out[bio::kOutV] = volume;
  const bool has_volume = volume != 0.0;
  const double nitrification =
      nu[kAerobicGrowthXAUT * kComponentCount + comp::S_NO] * r[kAerobicGrowthXAUT];
  const double transfer = nu[kOxygenTransfer * kComponentCount + comp::S_O] * r[kOxygenTransfer];
  out[bio::kOUR] = has_volume ? -conversion[comp::S_O] / volume + transfer : 0.0;
  out[bio::kDenitrification] = has_volume ? -conversion[comp::S_NO] / volume + nitrification : 0.0;
  out[bio::kNitrification] = has_volume ? nitrification : 0.0;
  out[bio::kNH_Removal] = has_volume ? -conversion[comp::S_NH] / volume : 0.0;
  out[bio::kPO_Removal] = has_volume ? -conversion[comp::S_PO] / volume : 0.0;
  out[bio::kOutKLa] = kla;
}

// One tank's biology: corrected constants, switches, rates, conversion terms,
// outputs, energies and the two integral derivatives. The tank's V and C must
// be written; where the controller sets KLa, alg[B.kla] must be written too.
template <const BiologySlots& B>
inline void EvaluateBiology(TemperatureCorrectionMemo& memo, const double* params,
                            const double* states, double* alg, double* derivatives) {
  namespace kf = layout::kinetic;
  const double* k = params + B.kinetics;
  const double* nu = params + B.stoich;
  const double* c = alg + B.conc;
  double* h = alg + B.head;

  // Temperature and the thirteen corrected constants, their factors
  // remembered in the instance's state.
  const double t = h[bio::kT_Kernel];
  h[bio::kT] = t;
  const double dt = t - k[kf::T_ref];
  const double* factor = TemperatureFactors(memo, k, dt);
  const double k_H_T = factor[kk_H] * k[kf::k_H];
  const double K_X_T = factor[kK_X] * k[kf::K_X];
  const double mu_H_T = factor[kmu_H] * k[kf::mu_H];
  const double q_fe_T = factor[kq_fe] * k[kf::q_fe];
  const double b_H_T = factor[kb_H] * k[kf::b_H];
  const double q_PHA_T = factor[kq_PHA] * k[kf::q_PHA];
  const double q_PP_T = factor[kq_PP] * k[kf::q_PP];
  const double mu_PAO_T = factor[kmu_PAO] * k[kf::mu_PAO];
  const double b_PAO_T = factor[kb_PAO] * k[kf::b_PAO];
  const double b_PP_T = factor[kb_PP] * k[kf::b_PP];
  const double b_PHA_T = factor[kb_PHA] * k[kf::b_PHA];
  const double mu_AUT_T = factor[kmu_AUT] * k[kf::mu_AUT];
  const double b_AUT_T = factor[kb_AUT] * k[kf::b_AUT];

  // Concentrations and constants by name.
  const double S_O = c[comp::S_O], S_F = c[comp::S_F], S_A = c[comp::S_A];
  const double S_NO = c[comp::S_NO], S_PO = c[comp::S_PO], S_NH = c[comp::S_NH];
  const double S_ALK = c[comp::S_ALK];
  const double X_S = c[comp::X_S], X_H = c[comp::X_H];
  const double X_PAO = c[comp::X_PAO], X_PP = c[comp::X_PP], X_PHA = c[comp::X_PHA];
  const double X_AUT = c[comp::X_AUT];
  const double X_MeOH = c[comp::X_MeOH], X_MeP = c[comp::X_MeP];
  const double K_O2 = k[kf::K_O2], K_NO3 = k[kf::K_NO3], K_F = k[kf::K_F], K_A = k[kf::K_A];
  const double K_NH4 = k[kf::K_NH4], K_P = k[kf::K_P], K_ALK = k[kf::K_ALK];
  const double K_PHA = k[kf::K_PHA], K_PP = k[kf::K_PP], K_PS = k[kf::K_PS];
  const double K_MAX = k[kf::K_MAX], K_IPP = k[kf::K_IPP], K_fe = k[kf::K_fe];
  const double K_O2_AUT = k[kf::K_O2_AUT], K_NH4_AUT = k[kf::K_NH4_AUT];
  const double K_ALK_AUT = k[kf::K_ALK_AUT];
  const double eta_NO3 = k[kf::eta_NO3], eta_fe = k[kf::eta_fe], eta_NO3_H = k[kf::eta_NO3_H];
  const double eta_H = k[kf::eta_H], eta_NO3_PAO = k[kf::eta_NO3_PAO];
  const double eta_PAO = k[kf::eta_PAO], eta_AUT = k[kf::eta_AUT];
  const double k_PRE = k[kf::k_PRE], k_RED = k[kf::k_RED];

  // Switches; the two ratio switches take their limit when the biomass is 0.
  const double M_O = S_O / (K_O2 + S_O);
  const double I_O = K_O2 / (K_O2 + S_O);
  const double M_NO = S_NO / (K_NO3 + S_NO);
  const double I_NO = K_NO3 / (K_NO3 + S_NO);
  const double M_F = S_F / (K_F + S_F);
  const double M_A = S_A / (K_A + S_A);
  const double M_NH = S_NH / (K_NH4 + S_NH);
  const double M_PO = S_PO / (K_P + S_PO);
  const double M_ALK = S_ALK / (K_ALK + S_ALK);
  // Each ratio is formed only where its biomass is present: a quotient that
  // is then thrown away still raises the zero-divide or invalid flag, and a
  // caller that unmasks those would trap on it.
  const bool has_X_H = X_H != 0.0;
  const bool has_X_PAO = X_PAO != 0.0;
  double M_XS = X_S != 0.0 ? 1.0 : 0.0;
  if (has_X_H) {
    const double xs_ratio = X_S / X_H;
    M_XS = xs_ratio / (xs_ratio + K_X_T);
  }
  double M_PHA = X_PHA != 0.0 ? 1.0 : 0.0;
  double pp_ratio = 0.0;
  if (has_X_PAO) {
    const double pha_ratio = X_PHA / X_PAO;
    M_PHA = pha_ratio / (pha_ratio + K_PHA);
    pp_ratio = X_PP / X_PAO;
  }

  // Process rates.
  double r[bio::kRateCount];
  r[0] = k_H_T * M_O * M_XS * X_H;
  r[1] = k_H_T * eta_NO3 * I_O * M_NO * M_XS * X_H;
  r[2] = k_H_T * eta_fe * I_O * I_NO * M_XS * X_H;
  const double substrate = S_F + S_A;
  const bool has_substrate = substrate != 0.0;
  const double share_F = has_substrate ? S_F / substrate : 0.0;
  const double share_A = has_substrate ? S_A / substrate : 0.0;
  r[3] = share_F * mu_H_T * M_O * M_F * M_NH * M_PO * M_ALK * X_H;
  r[4] = share_A * mu_H_T * M_O * M_A * M_NH * M_PO * M_ALK * X_H;
  r[5] = share_F * mu_H_T * eta_NO3_H * I_O * M_F * M_NH * M_NO * M_PO * M_ALK * X_H;
  r[6] = share_A * mu_H_T * eta_NO3_H * I_O * M_A * M_NH * M_NO * M_PO * M_ALK * X_H;
  r[7] = S_F / (K_fe + S_F) * q_fe_T * I_O * I_NO * M_ALK * X_H;
  r[8] = (eta_H * I_O * M_NO + M_O) * b_H_T * X_H;
  // Rate 10 without its oxygen switch, shared by the aerobic and anoxic forms;
  // the storage rates only with PAOs present (pp_ratio is theirs).
  double pp_storage_aerobic = 0.0, pp_storage_anoxic = 0.0;
  r[9] = 0.0;
  if (has_X_PAO) {
    r[9] = q_PHA_T * M_A * M_ALK * X_PP / (pp_ratio + K_PP);
    pp_storage_aerobic = q_PP_T * M_O * S_PO / (S_PO + K_PS) * M_ALK * M_PHA * (K_MAX - pp_ratio) /
                         (K_IPP + K_MAX - pp_ratio) * X_PAO;
    pp_storage_anoxic = q_PP_T * I_O * S_PO / (S_PO + K_PS) * M_ALK * M_PHA * (K_MAX - pp_ratio) /
                        (K_IPP + K_MAX - pp_ratio) * X_PAO;
  }
  r[10] = pp_storage_aerobic;
  const bool has_S_O = S_O != 0.0;
  const double r11 =
      has_S_O ? r[10] * eta_NO3_PAO * K_O2 / S_O * M_NO : pp_storage_anoxic * eta_NO3_PAO * M_NO;
  r[11] = has_X_PAO ? r11 : 0.0;
  r[12] = mu_PAO_T * M_O * M_NH * M_ALK * M_PO * M_PHA * X_PAO;
  const double pao_growth_anoxic = mu_PAO_T * I_O * M_NH * M_ALK * M_PO * M_PHA * X_PAO;
  r[13] =
      has_S_O ? r[12] * eta_NO3_PAO * K_O2 / S_O * M_NO : pao_growth_anoxic * eta_NO3_PAO * M_NO;
  const double pao_lysis_switch = eta_PAO * I_O * M_NO + M_O;
  r[14] = pao_lysis_switch * b_PAO_T * X_PAO * M_ALK;
  r[15] = pao_lysis_switch * b_PP_T * X_PP * M_ALK;
  r[16] = pao_lysis_switch * b_PHA_T * X_PHA * M_ALK;
  r[17] = mu_AUT_T * S_O / (S_O + K_O2_AUT) * S_NH / (S_NH + K_NH4_AUT) * M_PO * S_ALK /
          (S_ALK + K_ALK_AUT) * X_AUT;
  r[18] = (eta_AUT * I_O * M_NO + M_O) * b_AUT_T * X_AUT;
  r[19] = k_PRE * S_PO * X_MeOH;
  r[20] = S_ALK / (K_ALK_AUT + S_ALK) * k_RED * X_MeP;

  // Oxygen transfer.
  double kla;
  if constexpr (B.kla_kernel != kNoSlot) {
    kla = alg[B.kla_kernel];
    alg[B.kla] = kla;
  } else {
    kla = alg[B.kla];
  }
  const double s_o_sat = OxygenSaturation(t);
  alg[B.s_o_sat] = s_o_sat;
  r[kOxygenTransfer] = (s_o_sat - S_O) * kla;

  // The block's switch and constant slots.
  h[bio::k_k_H_T] = k_H_T;
  h[bio::kM_O] = M_O;
  h[bio::kK_X_T] = K_X_T;
  h[bio::kM_XS] = M_XS;
  for (int j = 0; j < bio::kRateCount; ++j) h[bio::kRate + j] = r[j];
  h[bio::kI_O] = I_O;
  h[bio::kM_NO] = M_NO;
  h[bio::kI_NO] = I_NO;
  h[bio::k_mu_H_T] = mu_H_T;
  h[bio::kM_F] = M_F;
  h[bio::kM_NH] = M_NH;
  h[bio::kM_PO] = M_PO;
  h[bio::kM_ALK] = M_ALK;
  h[bio::kM_A] = M_A;
  h[bio::k_q_fe_T] = q_fe_T;
  h[bio::k_b_H_T] = b_H_T;
  h[bio::k_q_PHA_T] = q_PHA_T;
  h[bio::k_q_PP_T] = q_PP_T;
  h[bio::kM_PHA] = M_PHA;
  h[bio::k_mu_PAO_T] = mu_PAO_T;
  h[bio::k_b_PAO_T] = b_PAO_T;
  h[bio::k_b_PP_T] = b_PP_T;
  h[bio::k_b_PHA_T] = b_PHA_T;
  h[bio::k_mu_AUT_T] = mu_AUT_T;
  h[bio::k_b_AUT_T] = b_AUT_T;

  // Conversion terms: per component, (nu_ji * rho_j) * V summed over j in order.
  const double volume = alg[B.volume];
  double conversion[kComponentCount];
  ConversionTerms(nu, r, volume, conversion);
  for (int i = 0; i < kComponentCount; ++i) alg[B.conversion + i] = conversion[i];

  WriteTankOutputs<B>(params, c, nu, r, conversion, volume, kla, alg);

  // Energy: the aeration integral counts the transfer at zero dissolved oxygen.
  derivatives[B.aeration_integral] = s_o_sat * kla * volume;
  alg[B.aeration_energy] = (1.0 / params[B.aeration_efficiency]) * states[B.aeration_integral];
  const double mixing = MixingPower(kla, params[B.kla_mixing_limit], params[B.mix_when_aerated],
                                    params[B.mixing_intensity], volume);
  alg[B.mixing_power] = mixing;
  derivatives[B.mixing_integral] = mixing;
  alg[B.mixing_energy] = states[B.mixing_integral];
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_BIOLOGY_H
