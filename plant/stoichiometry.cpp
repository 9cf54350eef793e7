/*
 * Turns the plant-level parameters into a tank's stoichiometric matrix in two steps. The
 * parameters are first copied into the tank's kinetic block, and the matrix is then built from
 * that block alone, so the block must be filled before the matrix. Each row is scaled to one unit
 * of a main component, its N, P and TSS entries follow from the composition factors, and
 * alkalinity is derived last. Nothing is kept between calls; results go only to the caller's
 * arrays.
 */
#include "plant/stoichiometry.h"

#include <algorithm>

namespace nerola::plant::stoich {

// Parameters with field -1 are skipped. The static_assert on kinetic fields in layout.h guarantees
// that each of the 72 fields has exactly one source, so the block needs no clearing first. For
// example, mu_H goes from params[24] to block[40].
void FillKineticBlock(const double* params, double* block) {
  for (const layout::PlantParameter& p : layout::kPlantParameters) {
    if (p.kinetic_field >= 0) block[p.kinetic_field] = params[p.index];
  }
}

//   S_ALK = (1/14) S_NH - (1/14) S_NO - (1.5/31) S_PO - (1/64) S_A - (1/31) X_PP
// An entry a row does not list is 0 and adds nothing.
double ChargeBalancingAlkalinity(const double* row) {
  // Does not read the row's own S_ALK, so the result can be stored in the same row. For the lysis
  // of X_PP, S_PO = 1 and X_PP = -1 give -1.5/31 + 1/31 = -0.5/31, about -0.016.
  return kChargePerAmmoniumN * row[comp::S_NH] - kChargePerNitrateN * row[comp::S_NO] -
         kChargePerPhosphateP * row[comp::S_PO] - kChargePerAcetateCod * row[comp::S_A] -
         kChargePerPolyPhosphateP * row[comp::X_PP];
}

void FillStoichMatrix(const double* block, double* matrix) {
  namespace k = layout::kinetic;
  const double i_N_S_I = block[k::i_N_S_I];
  const double i_N_S_F = block[k::i_N_S_F];
  const double i_N_X_I = block[k::i_N_X_I];
  const double i_N_X_S = block[k::i_N_X_S];
  const double i_N_BM = block[k::i_N_BM];
  const double i_P_S_I = block[k::i_P_S_I];
  const double i_P_S_F = block[k::i_P_S_F];
  const double i_P_X_I = block[k::i_P_X_I];
  const double i_P_X_S = block[k::i_P_X_S];
  const double i_P_BM = block[k::i_P_BM];
  const double i_TSS_X_I = block[k::i_TSS_X_I];
  const double i_TSS_X_S = block[k::i_TSS_X_S];
  const double i_TSS_BM = block[k::i_TSS_BM];
  const double f_S_I = block[k::f_S_I];
  // Y_H, Y_PAO and Y_AUT are divisors below and must not be 0, or their growth rows fill with
  // infinities or NaN.
  const double Y_H = block[k::Y_H];
  const double f_X_I = block[k::f_X_I];
  const double Y_PAO = block[k::Y_PAO];
  const double Y_PO4 = block[k::Y_PO4];
  const double Y_PHA = block[k::Y_PHA];
  const double Y_AUT = block[k::Y_AUT];

  // Unlisted entries are cleared: the mass, N, P and charge balances of the
  // rows hold only when they are 0.
  std::fill(matrix, matrix + layout::kMatrixSize, 0.0);
  // Start of row j: row(3) is matrix + 60.
  auto row = [matrix](int j) { return matrix + kComponentCount * j; };
  using namespace comp;

  // Hydrolysis, the same under every electron acceptor.
  for (int j : {kAerobicHydrolysis, kAnoxicHydrolysis, kAnaerobicHydrolysis}) {
    double* r = row(j);
    r[S_I] = f_S_I;
    r[S_F] = 1 - f_S_I;
    // Phosphate closes the P balance: the P in the X_S consumed, less the P kept in the S_F and
    // S_I formed. The S_NH entry does the same for N.
    r[S_PO] = -(1 - f_S_I) * i_P_S_F - f_S_I * i_P_S_I + i_P_X_S;
    r[S_NH] = -(1 - f_S_I) * i_N_S_F - f_S_I * i_N_S_I + i_N_X_S;
    r[X_S] = -1;
    r[X_TSS] = -i_TSS_X_S;
  }

  // Heterotrophs: growth on S_F and S_A with oxygen or nitrate.
  const double growth_on_sf_po = -(-1 / Y_H * i_P_S_F + i_P_BM);
  // Forming 1 g of X_H takes 1 / Y_H g of S_F. The N in that substrate is released and the N of
  // the new biomass is taken up, so the sign depends on the parameters.
  const double growth_on_sf_nh = -(-1 / Y_H * i_N_S_F + i_N_BM);
  // Nitrate N that replaces oxygen as electron acceptor: the COD oxidised per g of biomass,
  // divided by the oxygen equivalent 2.86. With Y_H = 0.5 this is 1 / 2.86, about 0.35.
  const double heterotroph_denitrified = (1 - Y_H) / (kNitrateOxygenEquivalent * Y_H);
  {
    double* r = row(kAerobicGrowthOnSF);
    // Substrate COD that does not become biomass is paid for with oxygen: Y_H = 0.5 gives 1 - 2 =
    // -1.
    r[S_O] = 1 - 1 / Y_H;
    r[S_F] = -1 / Y_H;
    r[S_PO] = growth_on_sf_po;
    r[S_NH] = growth_on_sf_nh;
    r[X_H] = 1;
    r[X_TSS] = i_TSS_BM;
  }
  {
    double* r = row(kAerobicGrowthOnSA);
    r[S_O] = 1 - 1 / Y_H;
    r[S_A] = -1 / Y_H;
    // S_A brings no N or P in this balance, so the biomass takes its whole demand from S_PO and
    // S_NH.
    r[S_PO] = -i_P_BM;
    r[S_NH] = -i_N_BM;
    r[X_H] = 1;
    r[X_TSS] = i_TSS_BM;
  }
  {
    double* r = row(kAnoxicGrowthOnSF);
    // Equal and opposite to the S_NO entry, which keeps nitrogen balanced.
    r[S_N2] = heterotroph_denitrified;
    r[S_F] = -1 / Y_H;
    r[S_NO] = -heterotroph_denitrified;
    r[S_PO] = growth_on_sf_po;
    r[S_NH] = growth_on_sf_nh;
    r[X_H] = 1;
    r[X_TSS] = i_TSS_BM;
  }
  {
    double* r = row(kAnoxicGrowthOnSA);
    r[S_N2] = heterotroph_denitrified;
    r[S_A] = -1 / Y_H;
    r[S_NO] = -heterotroph_denitrified;
    r[S_PO] = -i_P_BM;
    r[S_NH] = -i_N_BM;
    r[X_H] = 1;
    r[X_TSS] = i_TSS_BM;
  }
  {
    double* r = row(kFermentation);
    r[S_F] = -1;
    r[S_A] = 1;
    r[S_PO] = i_P_S_F;
    r[S_NH] = i_N_S_F;
  }
  {
    double* r = row(kLysisXH);
    // P of the lysed biomass less the P that stays bound in the X_I and X_S formed; the remainder
    // is released as phosphate.
    r[S_PO] = -(f_X_I * i_P_X_I + (1 - f_X_I) * i_P_X_S - i_P_BM);
    r[S_NH] = -(f_X_I * i_N_X_I + (1 - f_X_I) * i_N_X_S - i_N_BM);
    r[X_I] = f_X_I;
    r[X_S] = 1 - f_X_I;
    r[X_H] = -1;
    r[X_TSS] = -i_TSS_BM + f_X_I * i_TSS_X_I + (1 - f_X_I) * i_TSS_X_S;
  }

  // Phosphorus-accumulating organisms and their stored products.
  {
    double* r = row(kStorageXPHA);
    r[S_A] = -1;
    r[S_PO] = Y_PO4;
    r[X_PP] = -Y_PO4;
    r[X_PHA] = 1;
    // Lost polyphosphate and gained PHA both change the solids: Y_PO4 = 0.4 gives -0.4 * 3.23 +
    // 0.6 = -0.692.
    r[X_TSS] = -Y_PO4 * kTssPerPolyPhosphate + kTssPerPha;
  }
  {
    double* r = row(kAerobicStorageXPP);
    r[S_O] = -Y_PHA;
    r[S_PO] = -1;
    r[X_PP] = 1;
    r[X_PHA] = -Y_PHA;
    r[X_TSS] = kTssPerPolyPhosphate - Y_PHA * kTssPerPha;
  }
  {
    double* r = row(kAnoxicStorageXPP);
    // The PHA used here is oxidised completely, since no biomass forms, so there is no (1 - Y) / Y
    // factor as in the growth rows.
    r[S_N2] = Y_PHA * kNitrateOxygenEquivalentReciprocal;
    r[S_NO] = -Y_PHA * kNitrateOxygenEquivalentReciprocal;
    r[S_PO] = -1;
    r[X_PP] = 1;
    r[X_PHA] = -Y_PHA;
    r[X_TSS] = kTssPerPolyPhosphate - Y_PHA * kTssPerPha;
  }
  {
    double* r = row(kAerobicGrowthXPAO);
    r[S_O] = 1 - 1 / Y_PAO;
    r[S_PO] = -i_P_BM;
    r[S_NH] = -i_N_BM;
    r[X_PAO] = 1;
    r[X_PHA] = -1 / Y_PAO;
    // The PHA consumed leaves the solids: with Y_PAO = 0.5, 2 g of PHA take 1.2 g of TSS off
    // i_TSS_BM.
    r[X_TSS] = i_TSS_BM - 1 / Y_PAO * kTssPerPha;
  }
  {
    double* r = row(kAnoxicGrowthXPAO);
    const double pao_denitrified = (1 - Y_PAO) / (kNitrateOxygenEquivalent * Y_PAO);
    r[S_N2] = pao_denitrified;
    r[S_NO] = -pao_denitrified;
    r[S_PO] = -i_P_BM;
    r[S_NH] = -i_N_BM;
    r[X_PAO] = 1;
    r[X_PHA] = -1 / Y_PAO;
    r[X_TSS] = i_TSS_BM - 1 / Y_PAO * kTssPerPha;
  }
  {
    double* r = row(kLysisXPAO);
    // Same balance as in the lysis of X_H, with the terms in another order. Floating-point sums
    // depend on order, so merging these expressions can change the last digits.
    r[S_PO] = i_P_BM - i_P_X_I * f_X_I - (1 - f_X_I) * i_P_X_S;
    r[S_NH] = -(f_X_I * i_N_X_I + (1 - f_X_I) * i_N_X_S - i_N_BM);
    r[X_I] = f_X_I;
    r[X_S] = 1 - f_X_I;
    r[X_PAO] = -1;
    r[X_TSS] = f_X_I * i_TSS_X_I + (1 - f_X_I) * i_TSS_X_S - i_TSS_BM;
  }
  {
    double* r = row(kLysisXPP);
    r[S_PO] = 1;
    r[X_PP] = -1;
    r[X_TSS] = -kTssPerPolyPhosphate;
  }
  {
    double* r = row(kLysisXPHA);
    r[S_A] = 1;
    r[X_PHA] = -1;
    r[X_TSS] = -kTssPerPha;
  }

  // Autotrophs (nitrifiers).
  {
    double* r = row(kAerobicGrowthXAUT);
    // Negative, that is oxygen consumed, as long as Y_AUT is below kNitrificationOxygenDemand.
    r[S_O] = (Y_AUT - kNitrificationOxygenDemand) / Y_AUT;
    r[S_NO] = 1 / Y_AUT;
    r[S_PO] = -i_P_BM;
    // Ammonium is both built into the biomass and oxidised to nitrate: Y_AUT = 0.25 takes 4 g N
    // for the nitrate plus i_N_BM.
    r[S_NH] = -i_N_BM - 1 / Y_AUT;
    r[X_AUT] = 1;
    r[X_TSS] = i_TSS_BM;
  }
  {
    double* r = row(kLysisXAUT);
    r[S_PO] = i_P_BM - i_P_X_I * f_X_I - (1 - f_X_I) * i_P_X_S;
    r[S_NH] = i_N_BM - i_N_X_I * f_X_I - (1 - f_X_I) * i_N_X_S;
    r[X_I] = f_X_I;
    r[X_S] = 1 - f_X_I;
    r[X_AUT] = -1;
    r[X_TSS] = -i_TSS_BM + i_TSS_X_I * f_X_I + (1 - f_X_I) * i_TSS_X_S;
  }

  // Chemical precipitation of phosphate with metal hydroxides and its reverse.
  {
    double* r = row(kPrecipitation);
    r[S_PO] = -1;
    // Equals the difference of the two metal solids, 4.87 - 3.45 = 1.42, so the three constants
    // must change together.
    r[X_TSS] = kTssPerPrecipitatedP;
    r[X_MeOH] = -kMetalHydroxidePerP;
    r[X_MeP] = kMetalPhosphatePerP;
  }
  {
    double* r = row(kRedissolution);
    r[S_PO] = 1;
    r[X_TSS] = -kTssPerPrecipitatedP;
    r[X_MeOH] = kMetalHydroxidePerP;
    r[X_MeP] = -kMetalPhosphatePerP;
  }

  row(kOxygenTransfer)[S_O] = 1;

  // Alkalinity last, from each row's other entries. For the lysis of X_PHA
  // this gives the row's constant -1/64.
  for (int j = kAerobicHydrolysis; j < kOxygenTransfer; ++j) {
    // A row's S_NH, S_NO, S_PO, S_A and X_PP must be final here. The transfer row is left out; it
    // has none of them, so its S_ALK stays 0.
    row(j)[S_ALK] = ChargeBalancingAlkalinity(row(j));
  }
}

}  // namespace nerola::plant::stoich
