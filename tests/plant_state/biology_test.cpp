// The biology of the three tanks: oxygen saturation, temperature correction,
// the oxygen controller, mixing power, the limits taken where a rate would
// divide by zero, and math errors of the temperature correction.
#include "plant/biology.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>

#include "plant/layout.h"
#include "plant/oxygen_controller.h"
#include "tests/plant_state/plant_fixture.h"

namespace nerola::testing {
namespace {

namespace a = layout::alg;
namespace p = layout::params;
namespace s = layout::states;
namespace kf = layout::kinetic;

using plant::TankUnit;
using plant::units::kTanks;

// A tank's volume at the default start, m3.
double StartVolume(const TankUnit& tank) { return Default().tanks[&tank - kTanks].volume; }

double Rate(const Plant& plant, const TankUnit& tank, int j) { return plant.alg[tank.rate + j]; }

TEST(OxygenSaturation, Polynomial) {
  struct Case {
    double t, expected;
  };
  for (const Case& c : {Case{0.0, 14.65}, Case{15.0, 10.035175}, Case{20.0, 9.0236}}) {
    EXPECT_NEAR(plant::OxygenSaturation(c.t), c.expected, 1e-12) << "T = " << c.t;
  }
}

// The thirteen corrected constants: their slot in a tank's block, the
// constant and its theta in the kinetic block.
struct Corrected {
  int offset, value, theta;
};
namespace b = plant::bio;
constexpr Corrected kCorrected[] = {
    {b::k_k_H_T, kf::k_H, kf::theta_k_H},       {b::kK_X_T, kf::K_X, kf::theta_K_X},
    {b::k_mu_H_T, kf::mu_H, kf::theta_mu_H},    {b::k_q_fe_T, kf::q_fe, kf::theta_q_fe},
    {b::k_b_H_T, kf::b_H, kf::theta_b_H},       {b::k_q_PHA_T, kf::q_PHA, kf::theta_q_PHA},
    {b::k_q_PP_T, kf::q_PP, kf::theta_q_PP},    {b::k_mu_PAO_T, kf::mu_PAO, kf::theta_mu_PAO},
    {b::k_b_PAO_T, kf::b_PAO, kf::theta_b_PAO}, {b::k_b_PP_T, kf::b_PP, kf::theta_b_PP},
    {b::k_b_PHA_T, kf::b_PHA, kf::theta_b_PHA}, {b::k_mu_AUT_T, kf::mu_AUT, kf::theta_mu_AUT},
    {b::k_b_AUT_T, kf::b_AUT, kf::theta_b_AUT},
};

// Every corrected constant of every tank is theta^(T - T_ref) times the
// constant, for the temperature and thetas the plant holds now.
void ExpectCorrectedConstants(const Plant& plant, const std::string& when) {
  for (const TankUnit& tank : kTanks) {
    const double* k = plant.params.data() + tank.biology.kinetics;
    const double t = plant.alg[tank.biology.head + b::kT];
    for (const Corrected& c : kCorrected) {
      const double expected = std::pow(k[c.theta], t - k[kf::T_ref]) * k[c.value];
      EXPECT_DOUBLE_EQ(plant.alg[tank.biology.head + c.offset], expected)
          << tank.name << " offset " << c.offset << " at T = " << t << ", " << when;
    }
  }
}

// At the reference temperature every corrected constant is the block's own
// value, in all three tanks; off it, each is theta^(T - T_ref) times it.
TEST(TemperatureCorrection, ReferenceTemperatureKeepsTheConstants) {
  for (double t : {20.0, 12.5}) {
    Plant plant;
    plant.LoadDefault();
    for (const TankUnit& tank : kTanks) plant.alg[tank.biology.head + b::kT_Kernel] = t;
    plant.Run();
    ExpectCorrectedConstants(plant, "one evaluation");
    for (const TankUnit& tank : kTanks) {
      const double* k = plant.params.data() + tank.biology.kinetics;
      EXPECT_EQ(plant.alg[tank.biology.head + b::kT], t) << tank.name;
      if (t != k[kf::T_ref]) continue;
      for (const Corrected& c : kCorrected) {
        EXPECT_EQ(plant.alg[tank.biology.head + c.offset], k[c.value]) << tank.name;
      }
    }
  }
}

// The remembered factors stand only while the temperature and every theta
// stay the same: one instance evaluated again and again, each step changing
// the temperature of the tanks, one theta of one tank, or nothing.
TEST(TemperatureCorrection, RememberedFactorsFollowTemperatureAndTheta) {
  struct Step {
    const char* what;
    double t;
    int tank;  // whose theta_b_AUT is set, -1: none
    double theta;
  };
  constexpr Step kSteps[] = {
      {"first evaluation", 12.5, -1, 0.0},
      {"same arguments", 12.5, -1, 0.0},
      {"warmer", 15.0, -1, 0.0},
      {"aerated theta changed", 15.0, 2, 1.2},
      {"back to the first temperature", 12.5, -1, 0.0},
      {"anaerobic theta changed", 12.5, 0, 0.9},
      {"anaerobic theta changed again", 12.5, 0, 1.116},
  };
  Plant plant;
  plant.LoadDefault();
  for (const Step& step : kSteps) {
    for (const TankUnit& tank : kTanks) plant.alg[tank.biology.head + b::kT_Kernel] = step.t;
    if (step.tank >= 0) {
      plant.params[kTanks[step.tank].biology.kinetics + kf::theta_b_AUT] = step.theta;
    }
    plant.Run();
    ExpectCorrectedConstants(plant, step.what);
  }
  EXPECT_TRUE(plant.log.messages.empty());
}

TEST(OxygenTransfer, SaturationStopsTransferAndAboveItStrips) {
  Plant plant;
  plant.LoadDefault();
  // The anoxic tank gets a kernel KLa; its S_O is set to saturation, the
  // anaerobic tank's above it.
  const double sat = plant::OxygenSaturation(15.0);
  plant.alg[a::AnoxicTank_KLa_Kernel] = 4.0;
  plant.alg[a::AnaerobicTank_KLa_Kernel] = 4.0;
  plant.states[At(s::AnoxicTank_M_Water, comp::S_O)] = sat * AnoxicStart().volume;
  plant.states[At(s::AnaerobicTank_M_Water, comp::S_O)] = (sat + 1.0) * AnaerobicStart().volume;
  plant.Run();
  EXPECT_NEAR(Rate(plant, kTanks[1], plant::kOxygenTransfer), 0.0, 1e-12);
  EXPECT_NEAR(Rate(plant, kTanks[0], plant::kOxygenTransfer), -4.0, 1e-12);
  // The aeration integral counts the transfer at zero dissolved oxygen.
  EXPECT_DOUBLE_EQ(plant.derivatives[s::AnoxicTank_AerationIntegral],
                   sat * 4.0 * plant.alg[a::AnoxicTank_V]);
}

// The 22 rates at a state where every process runs (the default anoxic
// contents with some metal hydroxide and phosphate, KLa 30 1/d, 15 degrees C),
// against values evaluated separately from the rate table with the default
// kinetics.
TEST(ProcessRates, EveryProcessAtOneState) {
  constexpr double kExpected[plant::bio::kRateCount] = {
      427.505721604855,   684.009154567768,   228.00305152258935, 698.786911552602,
      58.2322426293835,   1490.745411312218,  124.22878427601816, 592.5494639056204,
      422.32616336546033, 161.65354013711104, 94.7561032600541,   151.60976521608654,
      76.59573088431134,  122.55316941489812, 33.41978976427699,  5.744026365735107,
      1.044368430133656,  7.848538907049331,  6.51318717398682,   24,
      3.8499999999999996, 299.55525};
  TankContents contents = AnoxicStart();
  contents.conc[comp::X_MeOH - 1] = 12.0;
  contents.conc[comp::X_MeP - 1] = 7.0;
  Plant plant;
  plant.LoadDefault();
  plant.SetTank(s::AnoxicTank_M_Water, contents);
  plant.alg[a::AnoxicTank_KLa_Kernel] = 30.0;
  plant.Run();
  for (int j = 0; j < plant::bio::kRateCount; ++j) {
    EXPECT_NEAR(Rate(plant, kTanks[1], j), kExpected[j], 1e-12 * kExpected[j]) << "rate " << j;
  }
  // Quality totals of the same contents, worked out by hand.
  struct Total {
    int slot;
    double expected;
  };
  constexpr Total kTotals[] = {
      {a::AnoxicTank_COD, 7412.5}, {a::AnoxicTank_BOD, 2456.025}, {a::AnoxicTank_TN, 356.96},
      {a::AnoxicTank_TKN, 355.96}, {a::AnoxicTank_TP, 227.455},
  };
  for (const Total& t : kTotals) {
    EXPECT_NEAR(plant.alg[t.slot], t.expected, 1e-9) << "slot " << t.slot;
  }
  // Nitrification is the nitrate formed by autotroph growth.
  EXPECT_NEAR(plant.alg[a::AnoxicTank_NitrificationRate], kExpected[17] / plant.params[p::Y_AUT],
              1e-9);
}

// The controller over a small table: proportional and integral parts, both
// limits, the lower limit winning when MinOutput > MaxOutput.
TEST(OxygenController, LawAndLimits) {
  struct Case {
    const char* what;
    double s_o, integral, min_output, max_output;
    double unlimited, output;
  };
  // Set point 2, integral time 0.002, gain 25, bias 125.
  constexpr Case kCases[] = {
      {"inside the limits", 1.5, 0.001, 0.0, 360.0, 150.0, 150.0},
      {"above MaxOutput", 0.0, 0.001, 0.0, 180.0, 187.5, 180.0},
      {"below MinOutput", 8.0, 0.001, 0.0, 360.0, -12.5, 0.0},
      {"below MinOutput > MaxOutput", 8.0, 0.001, 50.0, 10.0, -12.5, 50.0},
      {"above both, MinOutput > MaxOutput", 1.5, 0.0, 50.0, 10.0, 137.5, 10.0},
      {"between MaxOutput < MinOutput", 2.0, -0.0076, 50.0, 10.0, 30.0, 50.0},
      {"exactly at MaxOutput", 1.5, 0.001, 0.0, 150.0, 150.0, 150.0},
  };
  for (const Case& c : kCases) {
    Plant plant;
    plant.LoadDefault();
    plant.alg[At(a::AeratedTank_C, comp::S_O)] = c.s_o;
    plant.states[s::OxygenController_Integral] = c.integral;
    plant.alg[a::OxygenController_MinOutput] = c.min_output;
    plant.alg[a::OxygenController_MaxOutput] = c.max_output;
    plant::EvaluateOxygenController(plant.states.data(), plant.alg.data(),
                                    plant.derivatives.data());
    EXPECT_NEAR(plant.alg[a::OxygenController_Unlimited], c.unlimited, 1e-9) << c.what;
    EXPECT_NEAR(plant.alg[a::OxygenController_Output], c.output, 1e-9) << c.what;
    EXPECT_EQ(plant.alg[a::AeratedTank_KLa], plant.alg[a::OxygenController_Output]) << c.what;
    EXPECT_EQ(plant.derivatives[s::OxygenController_Integral], 2.0 - c.s_o) << c.what;
  }
}

// With the error held, the integral grows without bound while the output
// stays at its limit (no anti-windup).
TEST(OxygenController, IntegralWindsUpAtTheLimit) {
  Plant plant;
  plant.LoadDefault();
  plant.alg[At(a::AeratedTank_C, comp::S_O)] = 0.5;
  constexpr double kStep = 0.001;
  double last_unlimited = -1e300;
  for (int n = 0; n < 100; ++n) {
    plant::EvaluateOxygenController(plant.states.data(), plant.alg.data(),
                                    plant.derivatives.data());
    EXPECT_GT(plant.alg[a::OxygenController_Unlimited], last_unlimited);
    last_unlimited = plant.alg[a::OxygenController_Unlimited];
    plant.states[s::OxygenController_Integral] +=
        kStep * plant.derivatives[s::OxygenController_Integral];
  }
  EXPECT_NEAR(plant.states[s::OxygenController_Integral], 100 * kStep * 1.5, 1e-12);
  EXPECT_EQ(plant.alg[a::OxygenController_Output], 360.0);
}

TEST(MixingPower, Cases) {
  struct Case {
    double kla, limit, mix_when_aerated;
    bool counted;
  };
  constexpr Case kCases[] = {
      {0.0, 0.0, 0.0, true},   // KLa = 0 with a limit <= 0
      {0.0, -1.0, 0.0, true},  //
      {1.0, 2.0, 0.0, true},   // below the limit
      {5.0, 2.0, 0.0, false},  // aerated, no mixing while aerated
      {5.0, 2.0, 1.0, true},   // aerated, mixing also then
      {2.0, 2.0, 0.0, false},  // at the limit counts as aerated
  };
  constexpr double kIntensity = 0.12, kVolume = 40.0;
  for (const Case& c : kCases) {
    EXPECT_EQ(plant::MixingPower(c.kla, c.limit, c.mix_when_aerated, kIntensity, kVolume),
              c.counted ? kIntensity * kVolume : 0.0)
        << "KLa " << c.kla << " limit " << c.limit << " mix " << c.mix_when_aerated;
  }
}

// A tank can hold no X_H, no X_PAO, no dissolved oxygen or no S_F and S_A;
// the rates then take their limits and nothing anywhere is NaN or infinite.
// Nor is a ratio formed that is then thrown away: its division would raise
// the invalid or zero-divide flag, and a caller that unmasks them traps.
TEST(ZeroDivisors, NoNonFiniteValueAnywhere) {
  struct Case {
    const char* what;
    comp::Index zeroed[2];
  };
  constexpr Case kCases[] = {
      {"X_H", {comp::X_H, comp::X_H}},
      {"X_PAO", {comp::X_PAO, comp::X_PAO}},
      {"S_O", {comp::S_O, comp::S_O}},
      {"S_F + S_A", {comp::S_F, comp::S_A}},
  };
  for (const TankUnit& tank : kTanks) {
    for (const Case& c : kCases) {
      Plant plant;
      plant.LoadDefault();
      for (comp::Index i : c.zeroed) plant.states[tank.contents.mass + i] = 0.0;
      std::feclearexcept(FE_ALL_EXCEPT);
      plant.Run();
      const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO);
      const std::string where = std::string(tank.name) + " without " + c.what;
      EXPECT_EQ(raised, 0) << where << ": a division by zero or 0/0 raised its flag";
      EXPECT_EQ(FirstNonFinite(plant.alg), -1) << where;
      EXPECT_EQ(FirstNonFinite(plant.derivatives), -1) << where;
      EXPECT_TRUE(plant.log.messages.empty()) << where;
    }
  }
}

// The values at an exact zero are the limits of the rates as the quantity
// goes to 0: a tank with a tiny amount gives nearly the same rates.
TEST(ZeroDivisors, ValuesAreTheContinuousLimits) {
  namespace b = plant::bio;
  struct Case {
    const char* what;
    comp::Index zeroed[2];
    int rates[4];       // rates to compare with the tiny amount (-1: none)
    int zero_rates[4];  // rates that must be exactly 0 (-1: none)
  };
  constexpr Case kCases[] = {
      {"S_O", {comp::S_O, comp::S_O}, {11, 13, 1, 5}, {0, 3, 12, 10}},
      {"X_H", {comp::X_H, comp::X_H}, {-1, -1, -1, -1}, {0, 1, 2, 8}},
      {"X_PAO", {comp::X_PAO, comp::X_PAO}, {-1, -1, -1, -1}, {9, 10, 11, 12}},
      {"S_F + S_A", {comp::S_F, comp::S_A}, {3, 4, 5, 6}, {3, 4, 5, 6}},
  };
  constexpr double kTiny = 1e-12;  // g/m3
  for (const TankUnit& tank : kTanks) {
    for (const Case& c : kCases) {
      Plant zero, tiny;
      zero.LoadDefault();
      tiny.LoadDefault();
      for (comp::Index i : c.zeroed) {
        zero.states[tank.contents.mass + i] = 0.0;
        tiny.states[tank.contents.mass + i] = kTiny * StartVolume(tank);
      }
      zero.Run();
      tiny.Run();
      const std::string where = std::string(tank.name) + " without " + c.what;
      for (int j : c.rates) {
        if (j < 0) continue;
        const double at_zero = Rate(zero, tank, j), near_zero = Rate(tiny, tank, j);
        EXPECT_NEAR(at_zero, near_zero, 1e-6 * std::abs(near_zero) + 1e-6)
            << where << ", rate " << j;
      }
      for (int j : c.zero_rates) {
        if (j >= 0) {
          EXPECT_EQ(Rate(zero, tank, j), 0.0) << where << ", rate " << j;
        }
      }
    }
  }
  // The anaerobic and anoxic tanks at S_O = 0 still store poly-phosphate and
  // grow PAO anoxically: the limits are not simply 0.
  Plant plant;
  plant.LoadDefault();
  plant.states[At(s::AnoxicTank_M_Water, comp::S_O)] = 0.0;
  plant.Run();
  EXPECT_GT(Rate(plant, kTanks[1], 11), 0.0);
  EXPECT_GT(Rate(plant, kTanks[1], 13), 0.0);
  // Ratio switches without biomass: 1 while the numerator is present.
  Plant no_biomass;
  no_biomass.LoadDefault();
  no_biomass.states[At(s::AnaerobicTank_M_Water, comp::X_H)] = 0.0;
  no_biomass.states[At(s::AnaerobicTank_M_Water, comp::X_PAO)] = 0.0;
  no_biomass.Run();
  EXPECT_EQ(no_biomass.alg[a::AnaerobicTank_M_XS], 1.0);
  EXPECT_EQ(no_biomass.alg[a::AnaerobicTank_M_PHA], 1.0);
}

// A negative theta with a non-integer exponent is a domain error of pow: one
// Error message, and the evaluation goes on to the end of the pass.
TEST(MathError, NegativeThetaIsReportedAndTheRunGoesOn) {
  Plant plant;
  plant.LoadDefault();
  plant.params[At(p::AnaerobicTank_Kinetics, kf::theta_mu_H)] = -1.0718;
  plant.alg[a::AnaerobicTank_T_Kernel] = 15.5;
  plant.indep[0] = 2.5;
  plant.Run();
  ASSERT_EQ(plant.log.messages.size(), 1u);
  EXPECT_EQ(plant.log.messages[0].first, 2);  // Error
  EXPECT_EQ(plant.log.messages[0].second, "Argument domain error: pow(-1.0718, -4.5)");
  EXPECT_TRUE(std::isnan(plant.alg[a::AnaerobicTank_mu_H_T]));
  // The rest of the pass ran: the other tanks and the last slot are computed.
  EXPECT_TRUE(std::isfinite(plant.alg[a::AeratedTank_Rate + 3]));
  EXPECT_TRUE(std::isfinite(plant.alg[a::AnoxicTank_Rate + 3]));
  EXPECT_EQ(plant.alg[a::Plant_Time], 2.5);
}

// A failing correction is not remembered: each evaluation reports it again,
// and once the theta is valid the constant is computed and nothing more is
// reported.
TEST(MathError, FailingCorrectionIsReportedAtEveryEvaluation) {
  Plant plant;
  plant.LoadDefault();
  double& theta = plant.params[At(p::AnoxicTank_Kinetics, kf::theta_q_PP)];
  const double valid_theta = theta;
  theta = -1.05;
  plant.alg[a::AnoxicTank_T_Kernel] = 15.5;
  for (size_t evaluation = 1; evaluation <= 3; ++evaluation) {
    plant.Run();
    EXPECT_EQ(plant.log.messages.size(), evaluation);
    EXPECT_TRUE(std::isnan(plant.alg[a::AnoxicTank_q_PP_T]));
  }
  theta = valid_theta;
  plant.Run();
  plant.Run();
  EXPECT_EQ(plant.log.messages.size(), 3u);
  ExpectCorrectedConstants(plant, "theta valid again");
}

}  // namespace
}  // namespace nerola::testing
