// A tank's conversion terms from its stoichiometric matrix and rates:
//   R_i = sum_j (nu_ji * rho_j) * V,  j = 0 .. 21 in order, per component i.
//
// The matrix has 440 entries, of which FillStoichMatrix writes at most 137;
// it clears every other one (stoichiometry.h). Where the rates and the
// volume are finite, such an entry adds (0 * rho_j) * V = +-0 to a sum that
// starts at +0 and so is never -0: the sum stays the same to the bit. The
// terms are therefore formed only for the entries a row may hold, in the same
// order; a non-finite rate or volume (0 * inf is NaN) takes every entry.
#ifndef NEROLA_PLANT_CONVERSION_H
#define NEROLA_PLANT_CONVERSION_H

#include <bit>
#include <cfloat>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "plant/components.h"
#include "plant/layout.h"
#include "plant/processes.h"

namespace nerola::plant {

// A set of components as a mask, bit i for component i.
using ComponentSet = std::uint32_t;
static_assert(kComponentCount <= 32);

constexpr ComponentSet Components(std::initializer_list<comp::Index> members) {
  ComponentSet set = 0;
  for (comp::Index i : members) set |= ComponentSet{1} << i;
  return set;
}

// The entries FillStoichMatrix writes in each row of the matrix, in the
// order of processes.h; the conversion rows all carry S_ALK, which balances
// their charge. The test of the matrix checks this table against it.
inline constexpr ComponentSet kRowComponents[layout::kProcessCount] = {
    // Hydrolysis under the three electron acceptors.
    Components({comp::S_I, comp::S_F, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_S, comp::X_TSS}),
    Components({comp::S_I, comp::S_F, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_S, comp::X_TSS}),
    Components({comp::S_I, comp::S_F, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_S, comp::X_TSS}),
    // Heterotrophic growth on S_F and S_A, aerobic and anoxic.
    Components({comp::S_O, comp::S_F, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_H, comp::X_TSS}),
    Components({comp::S_O, comp::S_A, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_H, comp::X_TSS}),
    Components({comp::S_N2, comp::S_F, comp::S_NO, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_H,
                comp::X_TSS}),
    Components({comp::S_N2, comp::S_A, comp::S_NO, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_H,
                comp::X_TSS}),
    // Fermentation, lysis of X_H.
    Components({comp::S_F, comp::S_A, comp::S_PO, comp::S_NH, comp::S_ALK}),
    Components({comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_I, comp::X_S, comp::X_H, comp::X_TSS}),
    // Storage of X_PHA, of X_PP aerobic and anoxic.
    Components({comp::S_A, comp::S_PO, comp::S_ALK, comp::X_PP, comp::X_PHA, comp::X_TSS}),
    Components({comp::S_O, comp::S_PO, comp::S_ALK, comp::X_PP, comp::X_PHA, comp::X_TSS}),
    Components(
        {comp::S_N2, comp::S_NO, comp::S_PO, comp::S_ALK, comp::X_PP, comp::X_PHA, comp::X_TSS}),
    // Growth of X_PAO, aerobic and anoxic.
    Components(
        {comp::S_O, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_PAO, comp::X_PHA, comp::X_TSS}),
    Components({comp::S_N2, comp::S_NO, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_PAO,
                comp::X_PHA, comp::X_TSS}),
    // Lysis of X_PAO, X_PP, X_PHA.
    Components(
        {comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_I, comp::X_S, comp::X_PAO, comp::X_TSS}),
    Components({comp::S_PO, comp::S_ALK, comp::X_PP, comp::X_TSS}),
    Components({comp::S_A, comp::S_ALK, comp::X_PHA, comp::X_TSS}),
    // Growth and lysis of X_AUT.
    Components(
        {comp::S_O, comp::S_NO, comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_AUT, comp::X_TSS}),
    Components(
        {comp::S_PO, comp::S_NH, comp::S_ALK, comp::X_I, comp::X_S, comp::X_AUT, comp::X_TSS}),
    // Precipitation and redissolution.
    Components({comp::S_PO, comp::S_ALK, comp::X_TSS, comp::X_MeOH, comp::X_MeP}),
    Components({comp::S_PO, comp::S_ALK, comp::X_TSS, comp::X_MeOH, comp::X_MeP}),
    // Oxygen transfer.
    Components({comp::S_O}),
};

// Every entry of the matrix, row by row: the reference order of the terms.
inline void ConversionOverAllEntries(const double* nu, const double* r, double volume,
                                     double* conversion) {
  for (int i = 0; i < kComponentCount; ++i) conversion[i] = 0.0;
  for (int j = 0; j < layout::kProcessCount; ++j) {
    const double* row = nu + j * kComponentCount;
    for (int i = 0; i < kComponentCount; ++i) conversion[i] += row[i] * r[j] * volume;
  }
}

namespace conversion_detail {

// The term of row J in the sum of component I, where the row may hold it.
template <int I, int J>
inline void AddTerm(double& sum, const double* nu, const double* r, double volume) {
  if constexpr (((kRowComponents[J] >> I) & 1u) != 0) {
    sum += nu[J * kComponentCount + I] * r[J] * volume;
  }
}

template <int I, int... J>
inline double ComponentSum(const double* nu, const double* r, double volume,
                           std::integer_sequence<int, J...>) {
  double sum = 0.0;
  (AddTerm<I, J>(sum, nu, r, volume), ...);
  return sum;
}

template <int... I>
inline void ListedSums(const double* nu, const double* r, double volume, double* conversion,
                       std::integer_sequence<int, I...>) {
  using Rows = std::make_integer_sequence<int, layout::kProcessCount>;
  ((conversion[I] = ComponentSum<I>(nu, r, volume, Rows{})), ...);
}

// The sign bit of the result is set where x is inf or NaN: only there does
// adding one to the exponent field carry out of it. Integer arithmetic on the
// bits: the test raises no floating-point flag, and the marks of several
// values combine with |.
inline std::uint64_t NonFiniteMark(double x) {
  constexpr std::uint64_t kExponent = 0x7ff0000000000000u;
  constexpr std::uint64_t kExponentOne = std::uint64_t{1} << 52;
  return (std::bit_cast<std::uint64_t>(x) & kExponent) + kExponentOne;
}
inline constexpr std::uint64_t kNonFinite = std::uint64_t{1} << 63;

}  // namespace conversion_detail

// The conversion terms of one tank; the same bits as ConversionOverAllEntries
// for a matrix whose entries outside kRowComponents are 0.
inline void ConversionTerms(const double* nu, const double* r, double volume, double* conversion) {
  // x87 arithmetic (the i386 Linux build) keeps sums wider than double until
  // the compiler stores them, so there the bits depend on the shape of the
  // loop: that build keeps the one over all entries.
  if constexpr (FLT_EVAL_METHOD == 0) {
    using conversion_detail::NonFiniteMark;
    std::uint64_t marks = NonFiniteMark(volume);
    for (int j = 0; j < layout::kProcessCount; ++j) marks |= NonFiniteMark(r[j]);
    if ((marks & conversion_detail::kNonFinite) == 0) [[likely]] {
      conversion_detail::ListedSums(nu, r, volume, conversion,
                                    std::make_integer_sequence<int, kComponentCount>{});
      return;
    }
  }
  ConversionOverAllEntries(nu, r, volume, conversion);
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_CONVERSION_H
