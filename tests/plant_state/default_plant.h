// The default operating point of the plant: parameter values, the kernel's
// AlgVars inputs and the initial tank contents (volumes and concentrations),
// as the plant description lists them.
#ifndef NEROLA_TESTS_PLANT_STATE_DEFAULT_PLANT_H
#define NEROLA_TESTS_PLANT_STATE_DEFAULT_PLANT_H

#include "plant/layout.h"

namespace nerola::testing {

namespace p = layout::params;
namespace a = layout::alg;

struct SlotValue {
  int slot;
  double value;
};

inline constexpr SlotValue kDefaultParams[] = {
    {p::K_A, 4},
    {p::K_O2, 0.2},
    {p::K_O2_AUT, 0.5},
    {p::K_P, 0.01},
    {p::K_PHA, 0.01},
    {p::K_PP, 0.01},
    {p::K_PS, 0.2},
    {p::K_X, 0.1},
    {p::K_fe, 4},
    {p::q_PHA, 3},
    {p::q_PP, 1.5},
    {p::K_ALK, 0.1},
    {p::q_fe, 3},
    {p::T_ref, 20},
    {p::b_AUT, 0.15},
    {p::b_H, 0.4},
    {p::b_PAO, 0.2},
    {p::b_PHA, 0.2},
    {p::b_PP, 0.2},
    {p::k_PRE, 1},
    {p::k_RED, 0.6},
    {p::k_H, 3},
    {p::K_ALK_AUT, 0.5},
    {p::mu_AUT, 1},
    {p::mu_H, 6},
    {p::mu_PAO, 1},
    {p::eta_AUT, 0.33},
    {p::eta_NO3_H, 0.8},
    {p::eta_H, 0.5},
    {p::eta_NO3, 0.6},
    {p::eta_NO3_PAO, 0.6},
    {p::eta_PAO, 0.33},
    {p::eta_fe, 0.4},
    {p::K_F, 4},
    {p::theta_K_X, 1},
    {p::theta_q_PHA, 1.0414},
    {p::theta_q_PP, 1.0414},
    {p::theta_q_fe, 1.0718},
    {p::theta_b_AUT, 1.1161},
    {p::theta_b_H, 1.0718},
    {p::theta_b_PAO, 1.0718},
    {p::theta_b_PHA, 1.0718},
    {p::theta_b_PP, 1.0718},
    {p::theta_k_H, 1.0414},
    {p::K_IPP, 0.02},
    {p::theta_mu_AUT, 1.1107},
    {p::theta_mu_H, 1.0718},
    {p::theta_mu_PAO, 1.0409},
    {p::i_N_BM, 0.07},
    {p::i_N_S_F, 0.03},
    {p::i_N_S_I, 0.01},
    {p::i_N_X_I, 0.02},
    {p::i_N_X_S, 0.04},
    {p::i_P_BM, 0.02},
    {p::i_P_S_F, 0.01},
    {p::K_MAX, 0.34},
    {p::i_P_S_I, 0},
    {p::i_P_X_I, 0.01},
    {p::i_P_X_S, 0.01},
    {p::i_TSS_BM, 0.9},
    {p::i_TSS_X_I, 0.75},
    {p::i_TSS_X_S, 0.75},
    {p::Y_AUT, 0.24},
    {p::Y_H, 0.625},
    {p::Y_PAO, 0.625},
    {p::Y_PHA, 0.2},
    {p::K_NH4, 0.05},
    {p::Y_PO4, 0.4},
    {p::f_S_I, 0},
    {p::f_X_I, 0.1},
    {p::V_Min_Aerated, 76},
    {p::K_NH4_AUT, 1},
    {p::K_NO3, 0.5},
    {p::AnaerobicTank_Vol, 40},
    {p::AnaerobicTank_f_BOD, 0.65},
    {p::AnaerobicTank_AerationEfficiency, 1800},
    {p::AnaerobicTank_MixingIntensity, 0.12},
    {p::AnaerobicTank_KLa_MixingLimit, 20},
    {p::AnoxicTank_Vol, 40},
    {p::AnoxicTank_f_BOD, 0.65},
    {p::AnoxicTank_AerationEfficiency, 1800},
    {p::AnoxicTank_MixingIntensity, 0.12},
    {p::AnoxicTank_KLa_MixingLimit, 20},
    {p::Permeate_1_i_N_BM, 0.07},
    {p::Permeate_1_i_P_BM, 0.02},
    {p::Permeate_1_i_N_S_F, 0.03},
    {p::Permeate_1_i_P_S_F, 0.01},
    {p::Permeate_1_i_N_S_I, 0.01},
    {p::Permeate_1_i_N_X_S, 0.04},
    {p::Permeate_1_i_P_X_S, 0.01},
    {p::Permeate_1_i_N_X_I, 0.02},
    {p::Permeate_1_i_P_X_I, 0.01},
    {p::AnoxicRecycleLag_TimeConstant, 0.001},
    {p::SludgeRecycleLag_TimeConstant, 0.001},
    {p::AeratedTank_f_BOD, 0.65},
    {p::AeratedTank_AerationEfficiency, 1800},
    {p::AeratedTank_MixingIntensity, 0.12},
    {p::AeratedTank_KLa_MixingLimit, 20},
    {p::AeratedTank_PermeatePumpPressure, 30000},
    {p::AeratedTank_PermeatePumpEfficiency, 0.6},
    {p::AeratedTank_SludgeEnergyPerVolume, 0.008},
    {p::SludgeSplitter_EnergyPerVolume, 0.05},
    {p::AnoxicSplitter_EnergyPerVolume, 0.004},
    {p::Waste_1_i_N_BM, 0.07},
    {p::Waste_1_i_P_BM, 0.02},
    {p::Waste_1_i_N_S_F, 0.03},
    {p::Waste_1_i_P_S_F, 0.01},
    {p::Waste_1_i_N_S_I, 0.01},
    {p::Waste_1_i_N_X_S, 0.04},
    {p::Waste_1_i_P_X_S, 0.01},
    {p::Waste_1_i_N_X_I, 0.02},
    {p::Waste_1_i_P_X_I, 0.01},
};

inline constexpr SlotValue kDefaultKernelAlgVars[] = {
    {a::Municipality_1_InflowQ, 450},
    {a::AnoxicSplitter_Demand, 675},
    {a::AeratedTank_SludgeDemand, 1356},
    {a::WasteTimer_Duration1, 0.25},
    {a::WasteTimer_Duration2, 0.75},
    {a::WasteTimer_Output1, 6},
    {a::WasteTimer_Output2, 6},
    {a::AnaerobicTank_T_Kernel, 15},
    {a::AnaerobicTank_KLa_Kernel, 0},
    {a::AnoxicTank_T_Kernel, 15},
    {a::AnoxicTank_KLa_Kernel, 0},
    {a::AeratedTank_J1, 0.4111},
    {a::AeratedTank_w1, 9},
    {a::AeratedTank_J2, 0},
    {a::AeratedTank_w2, 1},
    {a::AeratedTank_J3, 0},
    {a::AeratedTank_w3, 0},
    {a::AeratedTank_J4, 0},
    {a::AeratedTank_J4_Subtracted, 0},
    {a::AeratedTank_w4, 0},
    {a::AeratedTank_MembraneArea, 1200},
    {a::AeratedTank_T_Kernel, 15},
    {a::OxygenController_SetPoint, 2},
    {a::OxygenController_Bias, 125},
    {a::OxygenController_Gain, 25},
    {a::OxygenController_IntegralTime, 0.002},
    {a::OxygenController_MinOutput, 0},
    {a::OxygenController_MaxOutput, 360},
};

// Influent concentrations of components 1..19, g/m3.
inline constexpr double kDefaultInfluent[19] = {30,  0,  0, 30, 20, 0, 3.6, 16, 7, 25,
                                                125, 30, 0, 0,  0,  0, 180, 0,  0};

// Tank contents: volume (m3) and concentrations of components 1..19 (g/m3).
struct TankContents {
  double volume;
  double conc[19];
};

inline constexpr TankContents kAnaerobicStart = {
    40, {30, 0.01, 10, 8, 5, 0.2, 15, 9, 6, 1600, 150, 1600, 320, 30, 40, 100, 4335.2, 0, 0}};
inline constexpr TankContents kAnoxicStart = {40,
                                              {30, 0.05, 15, 2, 0.5, 1, 2, 4, 5.5, 3200, 120, 3200,
                                               640, 110, 20, 200, 8657.733333333334, 0, 0}};
inline constexpr TankContents kAeratedStart = {
    80, {30, 2, 15, 1, 0.5, 5, 1, 1, 5, 4000, 100, 4000, 800, 150, 20, 250, 10822, 0, 0}};

inline constexpr double kAnoxicRecycleFlow = 675;   // m3/d, at the anoxic tank's contents
inline constexpr double kSludgeRecycleFlow = 1350;  // m3/d, at the aerated tank's contents

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_PLANT_STATE_DEFAULT_PLANT_H
