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
// The nitrogen and phosphorus of each component are written once, in
// NitrogenPerGram and PhosphorusPerGram; the weight vectors and the sums
// (NitrogenSum, PhosphorusSum) are built from them. The totals the plant
// writes into AlgVars each keep their own written order of summation, which
// fixes their rounding: a sum names its terms in that order.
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

// The ten contents as the outlet units keep them in their Params, from the
// first of them.
constexpr NutrientContents ContentsInOutletOrder(const double* first) {
  return {first[0], first[1], first[2], first[3], first[4],
          first[5], first[6], first[7], first[8], first[9]};
}

// Grams of nitrogen in one gram of `component`: the organic components by
// their contents, the three dissolved nitrogen species wholly.
constexpr double NitrogenPerGram(int component, const NutrientContents& n) {
  switch (component) {
    case comp::S_NH:
    case comp::S_NO:
    case comp::S_N2:
      return 1.0;
    case comp::S_I:
      return n.i_N_S_I;
    case comp::S_F:
      return n.i_N_S_F;
    case comp::X_I:
      return n.i_N_X_I;
    case comp::X_S:
      return n.i_N_X_S;
    case comp::X_H:
    case comp::X_PAO:
    case comp::X_AUT:
      return n.i_N_BM;
    default:
      return 0.0;
  }
}

// Grams of phosphorus in one gram of `component`: the organic components by
// their contents, phosphate and the stored polyphosphate wholly, the metal
// phosphate by its phosphorus share.
constexpr double PhosphorusPerGram(int component, const NutrientContents& n) {
  switch (component) {
    case comp::S_PO:
    case comp::X_PP:
      return 1.0;
    case comp::X_MeP:
      return kPhosphorusPerMetalPhosphate;
    case comp::S_I:
      return n.i_P_S_I;
    case comp::S_F:
      return n.i_P_S_F;
    case comp::X_I:
      return n.i_P_X_I;
    case comp::X_S:
      return n.i_P_X_S;
    case comp::X_H:
    case comp::X_PAO:
    case comp::X_AUT:
      return n.i_P_BM;
    default:
      return 0.0;
  }
}

// A term of a sum that stands for the three biomasses together, weighed
// once: (X_H + X_AUT + X_PAO) times their common content.
inline constexpr int kBiomass = -1;

namespace detail {
using PerGram = double (*)(int, const NutrientContents&);

template <PerGram Content, int Term>
constexpr double Weighed(const double* c, const NutrientContents& n) {
  if constexpr (Term == kBiomass) {
    return (c[comp::X_H] + c[comp::X_AUT] + c[comp::X_PAO]) * Content(comp::X_H, n);
  } else {
    return c[Term] * Content(Term, n);
  }
}
}  // namespace detail

// The nitrogen (phosphorus) of the components `Terms` of a concentration
// vector indexed by component, added left to right in the order given. A
// content of 1 adds the concentration itself, to the bit.
template <int... Terms>
constexpr double NitrogenSum(const double* c, const NutrientContents& n) {
  return (... + detail::Weighed<NitrogenPerGram, Terms>(c, n));
}

template <int... Terms>
constexpr double PhosphorusSum(const double* c, const NutrientContents& n) {
  return (... + detail::Weighed<PhosphorusPerGram, Terms>(c, n));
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

constexpr ComponentWeights NitrogenWeights(const NutrientContents& n) {
  ComponentWeights w{};
  for (int i = 0; i < kComponentCount; ++i) w[i] = NitrogenPerGram(i, n);
  return w;
}

constexpr ComponentWeights PhosphorusWeights(const NutrientContents& n) {
  ComponentWeights w{};
  for (int i = 0; i < kComponentCount; ++i) w[i] = PhosphorusPerGram(i, n);
  return w;
}

}  // namespace nerola

#endif  // NEROLA_PLANT_COMPOSITION_H
