// With the unlisted matrix entries 0 (as ComputeInitial leaves them), the
// conversion terms of each tank conserve COD, nitrogen, phosphorus and charge,
// the oxygen transfer left out. Checked over random tank contents.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "plant/biology.h"
#include "plant/composition.h"
#include "plant/layout.h"
#include "plant/stoichiometry.h"
#include "plant/units.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;
namespace stoich = plant::stoich;

// Precipitation moves 1 g P out of S_PO into 4.87 g X_MeP, which holds
// 0.99835 g P: rows 19 and 20 close only to this deficit.
constexpr double kPrecipitationDeficit =
    -1.0 + stoich::kMetalPhosphatePerP * kPhosphorusPerMetalPhosphate;

// Per-component weights of one balance, from a tank's kinetic block.
using Weights = ComponentWeights;

Weights CodOf(const double*) { return CodWeights(); }
Weights NitrogenOf(const double* k) { return NitrogenWeights(ContentsFromKinetics(k)); }
Weights PhosphorusOf(const double* k) { return PhosphorusWeights(ContentsFromKinetics(k)); }

Weights ChargeOf(const double*) {
  Weights w{};
  w[comp::S_NH] = stoich::kChargePerAmmoniumN;
  w[comp::S_NO] = -stoich::kChargePerNitrateN;
  w[comp::S_PO] = -stoich::kChargePerPhosphateP;
  w[comp::S_A] = -stoich::kChargePerAcetateCod;
  w[comp::X_PP] = -stoich::kChargePerPolyPhosphateP;
  w[comp::S_ALK] = -1.0;
  return w;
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
    Weights (*weights)(const double* kinetics);
    bool precipitation_deficit;
  };
  constexpr Balance kBalances[] = {
      {"COD", CodOf, false},
      {"N", NitrogenOf, false},
      {"P", PhosphorusOf, true},
      {"charge", ChargeOf, false},
  };
  for (int trial = 0; trial < 8; ++trial) {
    Plant plant;
    plant.LoadDefault();
    TankContents contents{};
    for (const plant::TankUnit& tank : plant::units::kTanks) {
      contents.volume = std::uniform_real_distribution<double>(30.0, 90.0)(random);
      for (int k = 0; k < kComponentCount - 1; ++k) {
        contents.conc[k] =
            std::uniform_real_distribution<double>(kRanges[k].low, kRanges[k].high)(random);
      }
      plant.SetTank(tank.contents.mass, contents);
    }
    plant.alg[a::AnaerobicTank_KLa_Kernel] = std::uniform_real_distribution<double>(0, 50)(random);
    plant.alg[a::AnoxicTank_KLa_Kernel] = std::uniform_real_distribution<double>(0, 50)(random);
    plant.Run();
    ASSERT_EQ(FirstNonFinite(plant.alg), -1);

    for (const plant::TankUnit& tank : plant::units::kTanks) {
      const double* k = plant.params.data() + tank.biology.kinetics;
      const double* nu = plant.params.data() + tank.biology.stoich;
      const double* rate = plant.alg.data() + tank.rate;
      const double volume = plant.alg[tank.contents.volume];
      for (const Balance& balance : kBalances) {
        const Weights w = balance.weights(k);
        double sum = 0.0, magnitude = 0.0;
        for (int i = 0; i < kComponentCount; ++i) {
          const double transfer = nu[plant::kOxygenTransfer * kComponentCount + i] *
                                  rate[plant::kOxygenTransfer] * volume;
          const double term = w[i] * (plant.alg[tank.contents.conversion + i] - transfer);
          sum += term;
          // Rounding grows with the sizes of the terms that cancel.
          for (int j = 0; j < layout::kProcessCount; ++j) {
            magnitude += std::abs(w[i] * nu[j * kComponentCount + i] * rate[j] * volume);
          }
        }
        const double expected =
            balance.precipitation_deficit
                ? kPrecipitationDeficit *
                      (rate[plant::kPrecipitation] - rate[plant::kRedissolution]) * volume
                : 0.0;
        EXPECT_NEAR(sum, expected, 1e-12 * magnitude + 1e-12)
            << balance.name << " in " << tank.name << ", trial " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace nerola::testing
