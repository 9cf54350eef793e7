// The conversion terms formed over the entries a matrix row may hold give the
// bits of the sum over all 440 entries, for the matrices ComputeInitial
// builds, for random coefficients and rates, and where a rate or the volume
// is not finite (0 * inf is NaN in the full sum).
#include "plant/conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plant/layout.h"
#include "plant/units.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

constexpr int kRates = layout::kProcessCount;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both sums of one matrix, rate vector and volume, compared bit for bit.
void ExpectSameBits(const double* nu, const double* r, double volume, const std::string& what) {
  double listed[kComponentCount], all[kComponentCount];
  plant::ConversionTerms(nu, r, volume, listed);
  plant::ConversionOverAllEntries(nu, r, volume, all);
  for (int i = 0; i < kComponentCount; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(listed[i]), std::bit_cast<std::uint64_t>(all[i]))
        << what << ", component " << kComponentNames[i] << ": " << listed[i] << " against "
        << all[i];
  }
}

// Where the arithmetic is x87's, the build takes the full sum itself; two
// inlined copies of it could still differ in where they round.
bool SumsInDouble() { return FLT_EVAL_METHOD == 0; }

TEST(ConversionTerms, SameBitsAsTheSumOverAllEntries) {
  if (!SumsInDouble()) GTEST_SKIP() << "x87 arithmetic: the build sums over all entries";
  Plant plant;
  plant.LoadDefault();
  plant.Run();
  const double kSubnormal = std::numeric_limits<double>::denorm_min();
  for (const plant::TankUnit& tank : plant::units::kTanks) {
    const double* nu = plant.params.data() + tank.biology.stoich;
    const double* rate = plant.alg.data() + tank.rate;
    const double volume = plant.alg[tank.contents.volume];
    std::vector<double> run(rate, rate + kRates);
    // Signed zeros and subnormals: a listed term of -0 must not leave a -0
    // sum, and tiny terms must round as in the full sum.
    std::vector<double> zeros(kRates, 0.0);
    for (int j = 0; j < kRates; j += 2) zeros[j] = -0.0;
    std::vector<double> tiny(kRates);
    for (int j = 0; j < kRates; ++j) tiny[j] = (j % 3 - 1) * kSubnormal * (j + 1);
    std::vector<double> negative(run);
    for (double& r : negative) r = -r;
    struct Case {
      const char* name;
      const std::vector<double>& rates;
      double volume;
    };
    const Case cases[] = {
        {"rates of the default start", run, volume},
        {"signed zero rates", zeros, volume},
        {"subnormal rates", tiny, 1.0},
        {"negated rates", negative, volume},
        {"empty tank", run, 0.0},
        {"negative zero volume", run, -0.0},
    };
    for (const Case& c : cases) {
      ExpectSameBits(nu, c.rates.data(), c.volume, std::string(tank.name) + ", " + c.name);
    }
  }
}

// Random coefficients in the listed entries (zeros elsewhere, as
// ComputeInitial leaves them) and rates over many magnitudes, so that the
// sums round and cancel.
TEST(ConversionTerms, SameBitsForRandomMatricesAndRates) {
  if (!SumsInDouble()) GTEST_SKIP() << "x87 arithmetic: the build sums over all entries";
  std::mt19937_64 random(20260104);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  auto value = [&] { return std::ldexp(mantissa(random), exponent(random)); };
  for (int trial = 0; trial < 200; ++trial) {
    double nu[layout::kMatrixSize] = {};
    for (int j = 0; j < kRates; ++j) {
      for (int i = 0; i < kComponentCount; ++i) {
        if ((plant::kRowComponents[j] >> i) & 1u) nu[j * kComponentCount + i] = value();
      }
    }
    double r[kRates];
    for (double& x : r) x = value();
    // Some processes stopped, with either sign of zero.
    r[trial % kRates] = (trial % 2 == 0) ? 0.0 : -0.0;
    ExpectSameBits(nu, r, std::abs(value()), "trial " + std::to_string(trial));
  }
}

// A rate or volume that is inf or NaN makes 0 * inf = NaN in entries the
// listed sums leave out: those inputs take the full sum, NaNs included.
TEST(ConversionTerms, NonFiniteRateOrVolumeGivesTheFullSum) {
  if (!SumsInDouble()) GTEST_SKIP() << "x87 arithmetic: the build sums over all entries";
  Plant plant;
  plant.LoadDefault();
  plant.Run();
  const plant::TankUnit& tank = plant::units::kTanks[2];
  const double* nu = plant.params.data() + tank.biology.stoich;
  const double volume = plant.alg[tank.contents.volume];
  struct Case {
    const char* name;
    int process;  // -1: the volume
    double value;
  };
  constexpr Case kCases[] = {
      {"infinite first rate", 0, kInf},
      {"negative infinite rate", plant::kFermentation, -kInf},
      {"NaN rate", plant::kLysisXPHA, kNaN},
      {"infinite oxygen transfer", plant::kOxygenTransfer, kInf},
      {"infinite volume", -1, kInf},
      {"NaN volume", -1, kNaN},
  };
  for (const Case& c : kCases) {
    double r[kRates];
    for (int j = 0; j < kRates; ++j) r[j] = plant.alg[tank.rate + j];
    double v = volume;
    (c.process < 0 ? v : r[c.process]) = c.value;
    double listed[kComponentCount];
    plant::ConversionTerms(nu, r, v, listed);
    // The full sum has NaN in components the process's row does not list.
    bool has_nan = false;
    for (double x : listed) has_nan |= std::isnan(x);
    EXPECT_TRUE(has_nan) << c.name;
    ExpectSameBits(nu, r, v, c.name);
  }
}

}  // namespace
}  // namespace nerola::testing
