// With the unlisted matrix entries 0 (as ComputeInitial leaves them), the
// conversion terms of each tank conserve COD, nitrogen, phosphorus and charge,
// the oxygen transfer left out. Checked over random tank contents.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "plant/biology.h"
#include "plant/layout.h"
#include "plant/stoichiometry.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;
namespace p = layout::params;
namespace s = layout::states;
namespace kf = layout::kinetic;
namespace stoich = plant::stoich;

struct TankBases {
  const char* name;
  int mass;        // States, water first
  int head;        // AlgVars, the temperature
  int conversion;  // AlgVars
  int volume;      // AlgVars
  int kinetics;    // Params
  int stoich;      // Params
};
constexpr TankBases kTanks[] = {
    {"AnaerobicTank", s::AnaerobicTank_M_Water, a::AnaerobicTank_T, a::AnaerobicTank_Conversion,
     a::AnaerobicTank_V, p::AnaerobicTank_Kinetics, p::AnaerobicTank_Stoich},
    {"AnoxicTank", s::AnoxicTank_M_Water, a::AnoxicTank_T, a::AnoxicTank_Conversion,
     a::AnoxicTank_V, p::AnoxicTank_Kinetics, p::AnoxicTank_Stoich},
    {"AeratedTank", s::AeratedTank_M, a::AeratedTank_T, a::AeratedTank_Conversion, a::AeratedTank_V,
     p::AeratedTank_Kinetics, p::AeratedTank_Stoich},
};

// Oxygen equivalents of the electron acceptors, g COD per g.
constexpr double kCodOfOxygen = -1.0;
constexpr double kCodOfNitrate = -4.57;
constexpr double kCodOfDinitrogen = -1.71;
// Phosphorus per g X_MeP; precipitation moves 1 g P out of S_PO into 4.87 g
// X_MeP, which holds 0.99835 g P: rows 19 and 20 close only to this deficit.
constexpr double kPOfMetalPhosphate = 0.205;
constexpr double kPrecipitationDeficit = -1.0 + stoich::kMetalPhosphatePerP * kPOfMetalPhosphate;

// Per-component weights of one balance.
using Weights = double[kComponentCount];

void CodWeights(const double*, Weights& w) {
  for (double& x : w) x = 0.0;
  for (int i : {comp::S_I, comp::S_F, comp::S_A, comp::X_I, comp::X_S, comp::X_H, comp::X_PAO,
                comp::X_PHA, comp::X_AUT}) {
    w[i] = 1.0;
  }
  w[comp::S_O] = kCodOfOxygen;
  w[comp::S_NO] = kCodOfNitrate;
  w[comp::S_N2] = kCodOfDinitrogen;
}

void NitrogenWeights(const double* k, Weights& w) {
  for (double& x : w) x = 0.0;
  w[comp::S_NH] = w[comp::S_NO] = w[comp::S_N2] = 1.0;
  w[comp::S_I] = k[kf::i_N_S_I];
  w[comp::S_F] = k[kf::i_N_S_F];
  w[comp::X_I] = k[kf::i_N_X_I];
  w[comp::X_S] = k[kf::i_N_X_S];
  w[comp::X_H] = w[comp::X_PAO] = w[comp::X_AUT] = k[kf::i_N_BM];
}

void PhosphorusWeights(const double* k, Weights& w) {
  for (double& x : w) x = 0.0;
  w[comp::S_PO] = w[comp::X_PP] = 1.0;
  w[comp::X_MeP] = kPOfMetalPhosphate;
  w[comp::S_I] = k[kf::i_P_S_I];
  w[comp::S_F] = k[kf::i_P_S_F];
  w[comp::X_I] = k[kf::i_P_X_I];
  w[comp::X_S] = k[kf::i_P_X_S];
  w[comp::X_H] = w[comp::X_PAO] = w[comp::X_AUT] = k[kf::i_P_BM];
}

void ChargeWeights(const double*, Weights& w) {
  for (double& x : w) x = 0.0;
  w[comp::S_NH] = stoich::kChargePerAmmoniumN;
  w[comp::S_NO] = -stoich::kChargePerNitrateN;
  w[comp::S_PO] = -stoich::kChargePerPhosphateP;
  w[comp::S_A] = -stoich::kChargePerAcetateCod;
  w[comp::X_PP] = -stoich::kChargePerPolyPhosphateP;
  w[comp::S_ALK] = -1.0;
}

// Plausible ranges of the concentrations 1..19, g/m3 (S_ALK mol/m3).
struct Range {
  double low, high;
};
constexpr Range kRanges[kComponentCount - 1] = {
    {0, 50},  {0, 4},   {0, 20},      {0, 40},  {0, 30},    {0, 10},    {0, 15},
    {0, 30},  {1, 8},   {0, 5000},    {0, 300}, {10, 5000}, {10, 1000}, {0, 300},
    {0, 100}, {1, 400}, {100, 12000}, {0, 50},  {0, 50},
};

TEST(Conservation, ConversionTermsConserveCodNitrogenPhosphorusAndCharge) {
  std::mt19937 random(20261221);
  struct Balance {
    const char* name;
    void (*weights)(const double* kinetics, Weights& w);
    bool precipitation_deficit;
  };
  constexpr Balance kBalances[] = {
      {"COD", CodWeights, false},
      {"N", NitrogenWeights, false},
      {"P", PhosphorusWeights, true},
      {"charge", ChargeWeights, false},
  };
  for (int trial = 0; trial < 8; ++trial) {
    Plant plant;
    plant.LoadDefault();
    TankContents contents{};
    for (const TankBases& tank : kTanks) {
      contents.volume = std::uniform_real_distribution<double>(30.0, 90.0)(random);
      for (int k = 0; k < kComponentCount - 1; ++k) {
        contents.conc[k] =
            std::uniform_real_distribution<double>(kRanges[k].low, kRanges[k].high)(random);
      }
      plant.SetTank(tank.mass, contents);
    }
    plant.alg[a::AnaerobicTank_KLa_Kernel] = std::uniform_real_distribution<double>(0, 50)(random);
    plant.alg[a::AnoxicTank_KLa_Kernel] = std::uniform_real_distribution<double>(0, 50)(random);
    plant.Run();
    ASSERT_EQ(FirstNonFinite(plant.alg), -1);

    for (const TankBases& tank : kTanks) {
      const double* k = plant.params.data() + tank.kinetics;
      const double* nu = plant.params.data() + tank.stoich;
      const double* rate = plant.alg.data() + tank.head + plant::bio::kRate;
      const double volume = plant.alg[tank.volume];
      for (const Balance& balance : kBalances) {
        Weights w;
        balance.weights(k, w);
        double sum = 0.0, magnitude = 0.0;
        for (int i = 0; i < kComponentCount; ++i) {
          const double transfer = nu[plant::bio::kTransferProcess * kComponentCount + i] *
                                  rate[plant::bio::kTransferProcess] * volume;
          const double term = w[i] * (plant.alg[tank.conversion + i] - transfer);
          sum += term;
          // Rounding grows with the sizes of the terms that cancel.
          for (int j = 0; j < layout::kProcessCount; ++j) {
            magnitude += std::abs(w[i] * nu[j * kComponentCount + i] * rate[j] * volume);
          }
        }
        const double expected = balance.precipitation_deficit
                                    ? kPrecipitationDeficit * (rate[19] - rate[20]) * volume
                                    : 0.0;
        EXPECT_NEAR(sum, expected, 1e-12 * magnitude + 1e-12)
            << balance.name << " in " << tank.name << ", trial " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace nerola::testing
