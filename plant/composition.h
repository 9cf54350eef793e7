// What one gram of each component carries of the conserved quantities: COD,
// nitrogen and phosphorus, the composition of the components held once. The
// tanks' totals (biology.h), the outlet totals (boundary/outlet_quality.h),
// the conservation tests and the host's mass balances all read it:
//
//   water  H2O
//   COD    S_I + S_F + S_A + X_I + X_S + X_H + X_PAO + X_PHA + X_AUT
//          - S_O - 4.57 S_NO - 1.71 S_N2   (electron acceptors as negative COD)
//   N      S_NH + S_NO + S_N2 + i_N_S_I S_I + i_N_S_F S_F + i_N_X_I X_I
//          + i_N_X_S X_S + i_N_BM (X_H + X_PAO + X_AUT)
//   P      S_PO + X_PP + 0.205 X_MeP + i_P_S_I S_I + ... + i_P_BM (X_H + X_PAO + X_AUT)
//
// The totals the plant writes into AlgVars keep their own written order of
// summation (it fixes their rounding); they use these contents, not these
// weight vectors.
#ifndef NEROLA_PLANT_COMPOSITION_H
#define NEROLA_PLANT_COMPOSITION_H

#include <array>

#include "plant/components.h"
#include "plant/layout.h"

namespace nerola {

// Oxygen equivalents of nitrogen, g O2 per g N: oxidising ammonium to nitrate
// takes 4.57; reducing the nitrate to dinitrogen gives 2.86 of it back.
inline constexpr double kNitrificationOxygenDemand = 4.57;
inline constexpr double kNitrateOxygenEquivalent = 2.86;

// COD of the electron acceptors, g COD per g: dissolved oxygen is negative
// COD, nitrate the oxygen its forming took, dinitrogen the part of it
// (4.57 - 2.86) that denitrification does not give back. The last is written
// rounded, as the model states it: 4.57 - 2.86 is not 1.71 in binary. The
// phosphorus of X_MeP, kPhosphorusPerMetalPhosphate, is in components.h.
inline constexpr double kCodPerOxygen = -1.0;
inline constexpr double kCodPerNitrateN = -kNitrificationOxygenDemand;
inline constexpr double kCodPerDinitrogenN = -1.71;

// Nitrogen and phosphorus contents (g per g COD) of the organic components,
// in the order the outlet units keep them in their Params.
struct NutrientContents {
  double i_N_BM, i_P_BM, i_N_S_F, i_P_S_F, i_N_S_I, i_P_S_I, i_N_X_S, i_P_X_S, i_N_X_I, i_P_X_I;
};

// The plant-level contents, from the whole Params array.
constexpr NutrientContents ContentsFromParams(const double* params) {
  namespace p = layout::params;
  return {params[p::i_N_BM],  params[p::i_P_BM],  params[p::i_N_S_F], params[p::i_P_S_F],
          params[p::i_N_S_I], params[p::i_P_S_I], params[p::i_N_X_S], params[p::i_P_X_S],
          params[p::i_N_X_I], params[p::i_P_X_I]};
}

// A tank's copy of the contents, from its kinetic block.
constexpr NutrientContents ContentsFromKinetics(const double* block) {
  namespace k = layout::kinetic;
  return {block[k::i_N_BM],  block[k::i_P_BM],  block[k::i_N_S_F], block[k::i_P_S_F],
          block[k::i_N_S_I], block[k::i_P_S_I], block[k::i_N_X_S], block[k::i_P_X_S],
          block[k::i_N_X_I], block[k::i_P_X_I]};
}

// Per-component weights of one conserved quantity: the amount of it in one
// gram (S_ALK: one mole) of each component.
using ComponentWeights = std::array<double, kComponentCount>;

constexpr ComponentWeights WaterWeights() {
  ComponentWeights w{};
  w[comp::H2O] = 1.0;
  return w;
}

constexpr ComponentWeights CodWeights() {
  ComponentWeights w{};
  for (int i : {comp::S_I, comp::S_F, comp::S_A, comp::X_I, comp::X_S, comp::X_H, comp::X_PAO,
                comp::X_PHA, comp::X_AUT}) {
    w[i] = 1.0;
  }
  w[comp::S_O] = kCodPerOxygen;
  w[comp::S_NO] = kCodPerNitrateN;
  w[comp::S_N2] = kCodPerDinitrogenN;
  return w;
}

namespace detail {
// The organic components weighed by their contents: S_I, S_F, X_I, X_S and
// the three biomasses.
constexpr ComponentWeights OrganicWeights(double s_i, double s_f, double x_i, double x_s,
                                          double biomass) {
  ComponentWeights w{};
  w[comp::S_I] = s_i;
  w[comp::S_F] = s_f;
  w[comp::X_I] = x_i;
  w[comp::X_S] = x_s;
  w[comp::X_H] = w[comp::X_PAO] = w[comp::X_AUT] = biomass;
  return w;
}
}  // namespace detail

constexpr ComponentWeights NitrogenWeights(const NutrientContents& n) {
  ComponentWeights w = detail::OrganicWeights(n.i_N_S_I, n.i_N_S_F, n.i_N_X_I, n.i_N_X_S, n.i_N_BM);
  w[comp::S_NH] = w[comp::S_NO] = w[comp::S_N2] = 1.0;
  return w;
}

constexpr ComponentWeights PhosphorusWeights(const NutrientContents& n) {
  ComponentWeights w = detail::OrganicWeights(n.i_P_S_I, n.i_P_S_F, n.i_P_X_I, n.i_P_X_S, n.i_P_BM);
  w[comp::S_PO] = w[comp::X_PP] = 1.0;
  w[comp::X_MeP] = kPhosphorusPerMetalPhosphate;
  return w;
}

}  // namespace nerola

#endif  // NEROLA_PLANT_COMPOSITION_H
