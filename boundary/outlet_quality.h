// Outlet quality formulas: concentrations of a leaving stream summed into COD,
// nitrogen and phosphorus totals. Written over a concentration vector indexed
// by component (c[comp::X_H]; element H2O is never read), so any unit that
// holds 19 consecutive concentrations can use them. Sums run left to right in
// the written order, which fixes the rounding; the nitrogen and phosphorus
// sums are those of plant/composition.h.
#ifndef NEROLA_BOUNDARY_OUTLET_QUALITY_H
#define NEROLA_BOUNDARY_OUTLET_QUALITY_H

#include "plant/components.h"
#include "plant/composition.h"

namespace nerola::boundary {

// c_k = m_k / Q, and 0 when Q is 0; each concentration guarded on its own.
inline void ComputeConcentrations(const double* mass_flows, double q, double* c) {
  for (int k = comp::S_I; k < kComponentCount; ++k) {
    c[k] = q != 0.0 ? mass_flows[k] / q : 0.0;
  }
}

inline double SolubleCOD(const double* c) {
  using namespace comp;
  return c[S_A] + c[S_F] + c[S_I];
}

inline double ParticulateCOD(const double* c) {
  using namespace comp;
  return c[X_AUT] + c[X_H] + c[X_I] + c[X_PAO] + c[X_PHA] + c[X_S];
}

inline double OrganicN(const double* c, const NutrientContents& n) {
  using namespace comp;
  return NitrogenSum<X_AUT, X_H, X_I, X_PAO, X_S, S_F, S_I>(c, n);
}

inline double OrganicP(const double* c, const NutrientContents& n) {
  using namespace comp;
  return PhosphorusSum<X_AUT, X_H, X_I, X_PAO, X_S, S_F, S_I>(c, n);
}

inline double BiodegradableCOD(const double* c) {
  using namespace comp;
  return c[X_AUT] + c[X_H] + c[X_PAO] + c[X_PHA] + c[X_S] + c[S_A] + c[S_F];
}

// Total COD leaves out X_PP, X_TSS, X_MeOH and X_MeP.
inline double TotalCOD(double soluble_cod, double particulate_cod) {
  return soluble_cod + particulate_cod;
}

inline double TKN(const double* c, double organic_n) { return c[comp::S_NH] + organic_n; }

// X_PP counts fully as phosphorus, X_MeP with its phosphorus content (terms
// that read no organic contents).
inline double TotalP(const double* c, double organic_p) {
  using namespace comp;
  return PhosphorusSum<S_PO, X_MeP, X_PP>(c, NutrientContents{}) + organic_p;
}

// Suspended solids are the X_TSS component itself, not a sum.
inline double TSS(const double* c) { return c[comp::X_TSS]; }

}  // namespace nerola::boundary

#endif  // NEROLA_BOUNDARY_OUTLET_QUALITY_H
