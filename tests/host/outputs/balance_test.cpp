// MassBalance on synthetic snapshots: a plant whose boundary flows, lag
// contents and conversion terms are linear in time, with tank masses that are
// their exact integrals. The trapezoid rule is exact for linear rates, so every
// balance must close to rounding, and each term must equal its integral.
#include "host/outputs/balance.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "plant/layout.h"
#include "plant/processes.h"

namespace nerola::host {
namespace {

namespace alg = layout::alg;
namespace states = layout::states;
namespace params = layout::params;

constexpr double kTau = 0.01;   // d, both lags
constexpr double kVolume = 80;  // m3, aerated tank
constexpr double kDays = 3;
constexpr int kSteps = 7;

// A rate a + b·t, g/d.
struct Linear {
  double a = 0, b = 0;
  double At(double t) const { return a + b * t; }
  double Integral(double t) const { return a * t + 0.5 * b * t * t; }
};
using Flows = std::array<Linear, kComponentCount>;

struct Scenario {
  Flows influent{}, permeate{}, waste{}, overflow{};
  Flows lag_state{};  // g/d, the sludge recycle lag's state
  Flows conversion_anaerobic{}, conversion_anoxic{}, conversion_aerated{};
  Linear transfer;  // g O2/d, aerated tank
  std::array<double, kComponentCount> initial_mass{};
};

double Q(double m3_per_day) { return m3_per_day / kWaterSpecificVolume; }

// Biology that conserves COD (acceptors counted), N and P by construction,
// with the composition parameters of the default plant.
Scenario MakeScenario() {
  Scenario s;
  s.influent[comp::H2O] = {Q(450), Q(30)};
  s.influent[comp::S_F] = {450 * 30.0, 900};
  s.influent[comp::X_S] = {450 * 125.0, -500};
  s.influent[comp::S_NH] = {450 * 16.0, 40};
  s.influent[comp::S_PO] = {450 * 3.6, 0};
  s.influent[comp::X_I] = {450 * 25.0, 0};
  s.permeate[comp::H2O] = {Q(440), Q(20)};
  s.permeate[comp::S_NO] = {440 * 5.0, 0};
  s.permeate[comp::S_N2] = {440 * 15.0, 10};
  s.permeate[comp::S_O] = {440 * 2.0, 0};
  s.waste[comp::H2O] = {Q(6), 0};
  s.waste[comp::X_H] = {6 * 4000.0, 30};
  s.waste[comp::X_PP] = {6 * 150.0, 0};
  s.overflow[comp::H2O] = {Q(0.5), Q(0.1)};
  s.overflow[comp::X_I] = {0.5 * 4000.0, 0};
  s.lag_state[comp::H2O] = {Q(1350), Q(60)};
  s.lag_state[comp::X_H] = {1350 * 4000.0, 2000};
  s.lag_state[comp::S_NO] = {1350 * 5.0, -30};

  constexpr double kHydrolysis = 2000, kNitrogenShift = kHydrolysis * (0.04 - 0.03);
  s.conversion_anaerobic[comp::X_S] = {-kHydrolysis, 0};
  s.conversion_anaerobic[comp::S_F] = {kHydrolysis, 0};
  s.conversion_anaerobic[comp::S_NH] = {kNitrogenShift, 0};  // i_N_X_S − i_N_S_F
  s.conversion_anaerobic[comp::S_PO] = {300, 5};             // P release from X_PP
  s.conversion_anaerobic[comp::X_PP] = {-300, -5};
  constexpr double kDenitrified = 200;  // g N/d
  s.conversion_anoxic[comp::S_NO] = {-kDenitrified, 0};
  s.conversion_anoxic[comp::S_N2] = {kDenitrified, 0};
  s.conversion_anoxic[comp::S_A] = {-2.86 * kDenitrified, 0};  // S_A has no N or P
  s.transfer = {5000, 200};
  constexpr double kOxidised = 3000;                          // g COD/d of X_S oxidised by oxygen
  s.conversion_aerated[comp::S_O] = {5000 - kOxidised, 200};  // transfer − consumption
  s.conversion_aerated[comp::X_S] = {-kOxidised, 0};
  s.conversion_aerated[comp::S_NH] = {0.04 * kOxidised, 0};  // i_N_X_S set free
  s.conversion_aerated[comp::S_PO] = {0.01 * kOxidised, 0};  // i_P_X_S set free

  s.initial_mass[comp::H2O] = 160e6;
  s.initial_mass[comp::X_H] = 160 * 3000.0;
  s.initial_mass[comp::X_S] = 160 * 100.0;
  return s;
}

class Plant {
 public:
  Plant() : params_(layout::kParamCount), states_(layout::kStateCount), alg_(layout::kAlgVarCount) {
    params_[params::AnoxicRecycleLag_TimeConstant] = kTau;
    params_[params::SludgeRecycleLag_TimeConstant] = kTau;
    const std::pair<int, double> contents[] = {{params::i_N_BM, 0.07},  {params::i_N_S_F, 0.03},
                                               {params::i_N_S_I, 0.01}, {params::i_N_X_I, 0.02},
                                               {params::i_N_X_S, 0.04}, {params::i_P_BM, 0.02},
                                               {params::i_P_S_F, 0.01}, {params::i_P_S_I, 0},
                                               {params::i_P_X_I, 0.01}, {params::i_P_X_S, 0.01}};
    for (auto [slot, value] : contents) params_[slot] = value;
  }

  // Snapshot of the scenario at time t: masses are the exact integrals of
  // in − out − lag filling + conversion, split between the anoxic and the
  // aerated tank (the anaerobic tank holds its initial water only).
  PlantSnapshot At(const Scenario& s, double t) {
    for (int i = 0; i < kComponentCount; ++i) {
      alg_[alg::Municipality_1_Outflow + i] = -s.influent[i].At(t);
      alg_[alg::AeratedTank_Permeate + i] = -s.permeate[i].At(t);
      alg_[alg::Waste_1_Inflow + i] = s.waste[i].At(t);
      alg_[alg::AeratedTank_Overflow + i] = -s.overflow[i].At(t);
      alg_[alg::AnaerobicTank_Conversion + i] = s.conversion_anaerobic[i].At(t);
      alg_[alg::AnoxicTank_Conversion + i] = s.conversion_anoxic[i].At(t);
      alg_[alg::AeratedTank_Conversion + i] = s.conversion_aerated[i].At(t);
      states_[states::SludgeRecycleLag_State + i] = s.lag_state[i].At(t);
      const double lag_filled = kTau * (s.lag_state[i].At(t) - s.lag_state[i].At(0));
      const double gained =
          s.influent[i].Integral(t) - s.permeate[i].Integral(t) - s.waste[i].Integral(t) -
          s.overflow[i].Integral(t) - lag_filled + s.conversion_anaerobic[i].Integral(t) +
          s.conversion_anoxic[i].Integral(t) + s.conversion_aerated[i].Integral(t);
      states_[states::AnoxicTank_M_Water + i] = 0.4 * gained;
      states_[states::AeratedTank_M + i] = s.initial_mass[i] + 0.6 * gained;
    }
    states_[states::AnaerobicTank_M_Water] = 40e6;
    alg_[alg::AeratedTank_V] = kVolume;
    alg_[alg::AeratedTank_Rate + plant::kOxygenTransfer] = s.transfer.At(t) / kVolume;
    return PlantSnapshot{t, params_, states_, alg_};
  }

 private:
  std::vector<double> params_, states_, alg_;
};

MassBalance RunScenario(const Scenario& s, bool complete = true) {
  Plant plant;
  MassBalance balance;
  balance.OnRunStart({"dynamic", 0, kDays, plant.At(s, 0), {}});
  // Uneven steps, and a repeated time as at a restart.
  double t = 0;
  for (int k = 1; k <= kSteps; ++k) {
    t = kDays * k * k / (kSteps * kSteps);
    balance.OnAcceptedStep(plant.At(s, t));
    if (k == 3) balance.OnAcceptedStep(plant.At(s, t));
  }
  balance.OnRunEnd(plant.At(s, t), complete);
  return balance;
}

TEST(MassBalance, ClosesOnAConsistentPlant) {
  const Scenario s = MakeScenario();
  const MassBalance balance = RunScenario(s);
  for (const BalanceTerms& b : balance.Balances()) {
    SCOPED_TRACE(b.name);
    EXPECT_GT(b.influent, 0);
    EXPECT_NEAR(b.error_percent, 0, 1e-9);
  }
}

TEST(MassBalance, EachTermIsItsIntegralWithSignsOfTheStreams) {
  const Scenario s = MakeScenario();
  const auto b = RunScenario(s).Balances();
  const BalanceTerms& water = b[0];
  const BalanceTerms& cod = b[1];
  const BalanceTerms& n = b[2];
  const BalanceTerms& p = b[3];
  const double kg = 1e-3, m3 = kWaterSpecificVolume;
  EXPECT_EQ(water.name, "water");
  EXPECT_NEAR(water.influent, m3 * s.influent[comp::H2O].Integral(kDays), 1e-9);
  EXPECT_NEAR(water.permeate, m3 * s.permeate[comp::H2O].Integral(kDays), 1e-9);
  EXPECT_NEAR(water.waste, m3 * s.waste[comp::H2O].Integral(kDays), 1e-9);
  EXPECT_NEAR(water.overflow, m3 * s.overflow[comp::H2O].Integral(kDays), 1e-9);
  // The lag holds tau times its flow vector.
  EXPECT_NEAR(water.stored_lags,
              m3 * kTau * (s.lag_state[comp::H2O].At(kDays) - s.lag_state[comp::H2O].At(0)), 1e-9);
  EXPECT_EQ(water.removed, 0);
  // COD: organic matter minus the acceptors; the oxygen transferred removes it.
  const double cod_in = s.influent[comp::S_F].Integral(kDays) +
                        s.influent[comp::X_S].Integral(kDays) +
                        s.influent[comp::X_I].Integral(kDays);
  EXPECT_NEAR(cod.influent, kg * cod_in, 1e-9);
  const double cod_permeate = -4.57 * s.permeate[comp::S_NO].Integral(kDays) -
                              1.71 * s.permeate[comp::S_N2].Integral(kDays) -
                              s.permeate[comp::S_O].Integral(kDays);
  EXPECT_NEAR(cod.permeate, kg * cod_permeate, 1e-9);
  EXPECT_NEAR(cod.removed, kg * s.transfer.Integral(kDays), 1e-9);
  // N and P with the composition parameters.
  EXPECT_NEAR(
      n.influent,
      kg * (s.influent[comp::S_NH].Integral(kDays) + 0.03 * s.influent[comp::S_F].Integral(kDays) +
            0.04 * s.influent[comp::X_S].Integral(kDays) +
            0.02 * s.influent[comp::X_I].Integral(kDays)),
      1e-9);
  EXPECT_NEAR(
      p.waste,
      kg * (0.02 * s.waste[comp::X_H].Integral(kDays) + s.waste[comp::X_PP].Integral(kDays)), 1e-9);
}

TEST(MassBalance, ReportsTheBiologysTurnover) {
  const Scenario s = MakeScenario();
  const MassBalance balance = RunScenario(s);
  EXPECT_NEAR(balance.OxygenTransferredKg(), 1e-3 * s.transfer.Integral(kDays), 1e-9);
  EXPECT_NEAR(balance.OxygenConsumedKg(), 1e-3 * 3000 * kDays, 1e-9);
  EXPECT_NEAR(balance.NitrogenGasFormedKg(), 1e-3 * 200 * kDays, 1e-9);
}

// Mass that the tanks lose without any stream carrying it (a leak, or
// biology that does not conserve) shows as a closure error of its size.
TEST(MassBalance, MassLostWithoutAStreamShowsAsClosureError) {
  Scenario s = MakeScenario();
  const Linear lost = {1000, 0};
  s.conversion_aerated[comp::X_S].a -= lost.a;
  const auto b = RunScenario(s).Balances();
  EXPECT_NEAR(b[1].error, 1e-3 * lost.Integral(kDays), 1e-9);
  EXPECT_NEAR(b[2].error, 1e-3 * 0.04 * lost.Integral(kDays), 1e-9);
  EXPECT_NEAR(b[3].error, 1e-3 * 0.01 * lost.Integral(kDays), 1e-9);
  EXPECT_NEAR(b[0].error, 0, 1e-9);
}

TEST(MassBalance, JsonAndTableCarryTheRun) {
  const MassBalance balance = RunScenario(MakeScenario(), /*complete=*/false);
  const nlohmann::json j = balance.ToJson();
  EXPECT_EQ(j["experiment"], "dynamic");
  EXPECT_EQ(j["complete"], false);
  EXPECT_DOUBLE_EQ(j["end_day"].get<double>(), kDays);
  EXPECT_EQ(j["steps"], kSteps + 1);
  ASSERT_EQ(j["quantities"].size(), 4u);
  for (const auto& q : j["quantities"]) {
    for (const char* key : {"name", "unit", "influent", "permeate", "waste", "overflow",
                            "stored_tanks", "stored_lags", "removed", "error", "error_percent"}) {
      EXPECT_TRUE(q.contains(key)) << key;
    }
  }
  EXPECT_TRUE(j["turnover"].contains("oxygen_consumed"));
  std::ostringstream table;
  balance.Print(table);
  EXPECT_NE(table.str().find("incomplete"), std::string::npos);
  EXPECT_NE(table.str().find("closure error [%]"), std::string::npos);
}

TEST(MassBalance, EmptyBeforeARun) {
  const MassBalance balance;
  EXPECT_FALSE(balance.ToJson()["started"].get<bool>());
  for (const BalanceTerms& b : balance.Balances()) EXPECT_EQ(b.error, 0);
}

}  // namespace
}  // namespace nerola::host
