// Mass balances over real runs of the plant library: the default plant must
// close its balances, and with every biological rate switched off the plant
// only moves and stores mass, so every balance closes to the integrator's
// accuracy and the biology turns nothing over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/app/experiment_settings.h"
#include "host/common/log.h"
#include "host/description/description.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"
#include "host/outputs/balance.h"
#include "host/simulation/experiment.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

constexpr double kShortRunDays = 2;
// Closure the default plant must hold, % of the influent.
constexpr double kDefaultClosurePercent = 0.5;
constexpr double kDefaultCodClosurePercent = 1.0;
// Without biology only the integration errs. The integrator keeps each state
// to its relative tolerance, so the closure error is bounded by a small
// multiple of that tolerance times what the plant holds and takes in.
constexpr double kToleranceMultiple = 10;

// The rate constants that drive every biological process.
constexpr const char* kRateConstants[] = {"mu_H",  "mu_PAO", "mu_AUT", "q_fe",  "q_PHA",
                                          "q_PP",  "k_H",    "b_H",    "b_PAO", "b_PP",
                                          "b_PHA", "b_AUT",  "k_PRE",  "k_RED"};

fs::path LibraryDir() {
  const char* dir = std::getenv("NEROLA_LIB_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

void SetParameter(Description& d, const std::string& name, double value) {
  const symbols::Symbol* symbol = symbols::Find(name);
  ASSERT_NE(symbol, nullptr) << name;
  for (SlotValue& v : d.params) {
    if (v.symbol == symbol) {
      v.value = value;
      return;
    }
  }
  d.params.push_back(SlotValue{symbol, value, {}});
}

struct Outcome {
  ExperimentResult result;
  MassBalance balance;
};

Outcome RunPlant(ExperimentKind kind, const Description& description) {
  std::ostringstream log_text;
  Log log(log_text);
  const ModelLibraryHandle library(LibraryDir(), kPlantLibraryName, plant::kArrayCounts);
  Outcome outcome;
  ExperimentSettings settings = SettingsFor(kind, description, LibraryDir());
  settings.days = kShortRunDays;
  settings.output_interval = 0;
  RunObserver* const observers[] = {&outcome.balance};
  outcome.result = RunExperiment(library, settings, log, observers);
  return outcome;
}

class DefaultPlantBalance : public ::testing::TestWithParam<ExperimentKind> {};

TEST_P(DefaultPlantBalance, ClosesWithinLimits) {
  const Outcome run = RunPlant(GetParam(), DefaultDescription());
  ASSERT_TRUE(run.result.complete) << run.result.message;
  for (const BalanceTerms& b : run.balance.Balances()) {
    SCOPED_TRACE(b.name);
    EXPECT_GT(b.influent, 0);
    EXPECT_GT(b.waste, 0);
    // Nitrate and dinitrogen make the permeate's COD negative.
    if (b.name != "COD") {
      EXPECT_GT(b.permeate, 0);
    }
    const double limit = b.name == "COD" ? kDefaultCodClosurePercent : kDefaultClosurePercent;
    EXPECT_LT(std::fabs(b.error_percent), limit);
  }
  // The biology works: it uses oxygen and denitrifies.
  EXPECT_GT(run.balance.OxygenConsumedKg(), 0);
  EXPECT_GT(run.balance.NitrogenGasFormedKg(), 0);
}

TEST_P(DefaultPlantBalance, WithoutBiologyClosesToTheIntegratorsAccuracy) {
  Description d = DefaultDescription();
  for (const char* name : kRateConstants) SetParameter(d, name, 0);
  const Outcome run = RunPlant(GetParam(), d);
  ASSERT_TRUE(run.result.complete) << run.result.message;
  for (const BalanceTerms& b : run.balance.Balances()) {
    SCOPED_TRACE(b.name);
    const double scale = b.influent + std::fabs(b.held_start) + std::fabs(b.held_end);
    EXPECT_LT(std::fabs(b.error), kToleranceMultiple * d.solver.relative_tolerance * scale);
  }
  // Oxygen is still transferred, but nothing consumes it or forms dinitrogen.
  EXPECT_GT(run.balance.OxygenTransferredKg(), 0);
  EXPECT_NEAR(run.balance.OxygenConsumedKg(), 0, 1e-9 * run.balance.OxygenTransferredKg());
  EXPECT_EQ(run.balance.NitrogenGasFormedKg(), 0);
}

INSTANTIATE_TEST_SUITE_P(Experiments, DefaultPlantBalance,
                         ::testing::Values(ExperimentKind::kSteady, ExperimentKind::kDynamic),
                         [](const ::testing::TestParamInfo<ExperimentKind>& info) {
                           return std::string(ExperimentKey(info.param));
                         });

}  // namespace
}  // namespace nerola::host
