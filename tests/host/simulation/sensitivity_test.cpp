// Forward sensitivities against the closed form of a decay whose rate the
// right-hand side reads from a slot derived from the parameter (as the
// plant's reactors read their copies of the kinetic parameters): y' = -c k y
// with the slot c k, so y = y0 exp(-c k t), dy/dk = -c t y and dy/dy0 = y /
// y0. Across a restart the sensitivities must go on from where they stood.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/simulation/forward_sensitivities.h"
#include "host/simulation/integrator.h"
#include "host/simulation/parameter_shifts.h"

namespace nerola::host {
namespace {

constexpr double kRate = 0.7;      // 1/d, the parameter k
constexpr double kCopyFactor = 2;  // the derived slot holds c k
constexpr double kStart = 5;       // y0
constexpr double kEnd = 3;         // d
constexpr double kRelativeTolerance = 1e-9;
constexpr double kAbsoluteTolerance = 1e-12;
constexpr double kAgreement = 1e-5;  // relative, of the closed form

class Decay : public OdeSystem {
 public:
  double derived_rate = kCopyFactor * kRate;
  int evaluations_at_other_rates = 0;
  bool Evaluate(double, std::span<const double> y, std::span<double> ydot) override {
    if (derived_rate != kCopyFactor * kRate) ++evaluations_at_other_rates;
    ydot[0] = -derived_rate * y[0];
    return true;
  }
};

// The decay with its rate as the one parameter, integrated tightly.
struct DecayRun {
  static ParameterSlots Slots(Decay& decay) {
    ParameterSlots slots;
    slots.values = {kRate};
    slots.slots = {{&decay.derived_rate, kCopyFactor * kRate, {{0, kCopyFactor}}}};
    return slots;
  }
  static SolverSettings Settings() {
    SolverSettings settings;
    settings.relative_tolerance = kRelativeTolerance;
    settings.linear_solver = "dense";
    return settings;
  }
  Decay decay;
  ParameterShiftedSystem system{decay, Slots(decay)};
  std::vector<double> y0{kStart}, atol{kAbsoluteTolerance};
  Integrator integrator{system, 0, y0, atol, {}, Settings()};
};

struct Case {
  const char* name;
  std::vector<double> restarts;  // d
};

class DecaySensitivities : public ::testing::TestWithParam<Case> {};

TEST_P(DecaySensitivities, FollowTheClosedForm) {
  DecayRun run;
  Decay& decay = run.decay;
  ParameterShiftedSystem& system = run.system;
  Integrator& integrator = run.integrator;
  const std::vector<double> scales{kRate};
  ForwardSensitivities sensitivities(integrator, system, scales, {{0.0}});
  std::vector<double> restarts = GetParam().restarts;
  restarts.push_back(kEnd);
  double t = 0;
  for (double stop : restarts) {
    integrator.SetStopTime(stop);
    while (t < stop) {
      t = integrator.Step();
      // Between evaluations the system holds the run's parameter.
      ASSERT_EQ(decay.derived_rate, kCopyFactor * kRate);
    }
    if (stop < kEnd) sensitivities.Reinitialize(t, integrator.state());
  }
  const double y = kStart * std::exp(-kCopyFactor * kRate * kEnd);
  EXPECT_NEAR(integrator.state()[0], y, kAgreement * y);
  const double dy_dk = -kCopyFactor * kEnd * y;
  EXPECT_NEAR(sensitivities.at(0)[0], dy_dk, kAgreement * std::fabs(dy_dk));
  std::vector<double> s(1);
  sensitivities.Interpolate(t, 0, s);
  EXPECT_EQ(s[0], sensitivities.at(0)[0]);
  EXPECT_GT(decay.evaluations_at_other_rates, 0);
  EXPECT_GT(sensitivities.rhs_evals(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, DecaySensitivities,
                         ::testing::Values(Case{"OneStretch", {}},
                                           Case{"RestartedTwice", {0.5, 1.7}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start that depends on the parameter: dy/dk at the end is the closed
// form's plus the start's sensitivity carried, y / y0 * dy0/dk.
TEST(DecayStartSensitivity, IsCarried) {
  DecayRun run;
  ParameterShiftedSystem& system = run.system;
  Integrator& integrator = run.integrator;
  constexpr double kStartSensitivity = 3;
  const std::vector<double> scales{kRate};
  ForwardSensitivities sensitivities(integrator, system, scales, {{kStartSensitivity}});
  integrator.SetStopTime(kEnd);
  for (double t = 0; t < kEnd;) t = integrator.Step();
  const double y = kStart * std::exp(-kCopyFactor * kRate * kEnd);
  const double dy_dk = -kCopyFactor * kEnd * y + y / kStart * kStartSensitivity;
  EXPECT_NEAR(sensitivities.at(0)[0], dy_dk, kAgreement * std::fabs(dy_dk));
}

}  // namespace
}  // namespace nerola::host
