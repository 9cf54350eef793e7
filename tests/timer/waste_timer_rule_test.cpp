// The timer's switching times as a host follows them: each one is a time at
// which the rule itself changes phase or begins a cycle, with no change
// before it. Checked on the rule, not on the sum P + d, because the sum may
// round to a time the rule still counts to the old phase.
#include "plant/waste_timer_rule.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace nerola::plant::waste_timer {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Phase {
  double cycle_start;
  bool second;
  bool operator==(const Phase&) const = default;
};

Phase PhaseAt(double time, double remembered_start, double d1, double d2) {
  const double start = CycleStart(time, remembered_start, CycleLength(d1, d2));
  return {start, InSecondPhase(time, start, d1)};
}

TEST(WasteTimerRule, NextSwitchIsWhereTheRuleSwitches) {
  struct Case {
    const char* what;
    double remembered, d1, d2, time;
    double expected;  // NaN: only the switching property is checked
    // Decided by the rounding of a difference to double: only where
    // differences are evaluated in double (not in the x87's wider registers).
    bool at_rounding_edge;
  };
  const double kAny = std::nan("");
  const Case cases[] = {
      {"first phase: to d1", 0.0, 0.25, 0.75, 0.1, 0.25, false},
      {"second phase: to the cycle end", 0.0, 0.25, 0.75, 0.5, 1.0, false},
      {"at d1: to the cycle end", 0.0, 0.25, 0.75, 0.25, 1.0, false},
      {"no second phase: to the cycle end", 0.0, 0.5, 0.0, 0.2, 0.5, false},
      {"no first phase: to the cycle end", 0.0, 0.0, 1.0, 0.5, 1.0, false},
      {"before the remembered start: to its d1", 3.0, 0.25, 0.75, 1.0, 3.25, false},
      // Without a first phase the output still switches at the start itself.
      {"before the start, no first phase: to the start", 3.0, 0.0, 1.0, 1.0, 3.0, false},
      // 0.7 + 0.1 rounds to 0.7999999999999999, where t - P is still below L.
      {"cycle end where P + L rounds low", 0.7, 0.05, 0.05, 0.76, kAny, true},
      {"d1 where P + d1 rounds low", 0.7, 0.1, 0.3, 0.71, kAny, true},
  };
  for (const Case& c : cases) {
    if (c.at_rounding_edge && FLT_EVAL_METHOD != 0) continue;
    const double next = NextSwitch(c.remembered, c.time, c.d1, c.d2);
    if (!std::isnan(c.expected)) {
      EXPECT_EQ(next, c.expected) << c.what;
    }
    ASSERT_GT(next, c.time) << c.what;
    const double just_before = std::nextafter(next, -kInfinity);
    EXPECT_EQ(PhaseAt(c.time, c.remembered, c.d1, c.d2),
              PhaseAt(just_before, c.remembered, c.d1, c.d2))
        << c.what << ": a switch before " << next;
    EXPECT_FALSE(PhaseAt(next, c.remembered, c.d1, c.d2) ==
                 PhaseAt(just_before, c.remembered, c.d1, c.d2))
        << c.what << ": no switch at " << next;
  }
}

// A remembered start far behind follows the cycles forward as the plant's
// own starts would (each the previous plus L), one cycle per step.
TEST(WasteTimerRule, NextSwitchWalksAStartFarBehind) {
  EXPECT_EQ(NextSwitch(-5.0, 0.1, 0.25, 0.75), 0.25);
  EXPECT_EQ(NextSwitch(-5.0, 0.5, 0.25, 0.75), 1.0);
  // At the cycle end itself the new cycle has begun.
  EXPECT_EQ(NextSwitch(0.0, 1.0, 0.25, 0.75), 1.25);
  // A cycle too short to move the start at all: no switch to wait for.
  EXPECT_EQ(NextSwitch(1e20, 2e20, 0.25, 0.75), kInfinity);
}

TEST(WasteTimerRule, OnlyPositiveCyclesHaveASchedule) {
  EXPECT_TRUE(HasCycle(0.25, 0.75));
  EXPECT_TRUE(HasCycle(0.0, 1.0));
  EXPECT_FALSE(HasCycle(0.0, 0.0));
  EXPECT_FALSE(HasCycle(-0.5, 1.0));
}

}  // namespace
}  // namespace nerola::plant::waste_timer
