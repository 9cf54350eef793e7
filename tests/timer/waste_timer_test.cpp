// The periodic waste timer: phase edges, cycle advance, degenerate durations
// and times before the start, evaluated alone; and the remembered start that
// only ComputeOutput moves forward, through the plant's entry points.
#include "plant/waste_timer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plant/entry_points.h"
#include "plant/layout.h"
#include "tests/plant_initial/plant_instance.h"

namespace nerola::plant {
namespace {

namespace alg = layout::alg;

struct Settings {
  double d1, d2, y1, y2;
};
constexpr Settings kSchedule = {0.5, 1.5, 20.0, 0.0};

void Load(double* a, const Settings& s) {
  a[alg::WasteTimer_Duration1] = s.d1;
  a[alg::WasteTimer_Duration2] = s.d2;
  a[alg::WasteTimer_Output1] = s.y1;
  a[alg::WasteTimer_Output2] = s.y2;
}

TEST(WasteTimerTest, CycleStartAndOutput) {
  struct Case {
    const char* what;
    Settings settings;
    double remembered, time;
    double start, output;
  };
  const Case cases[] = {
      {"first phase", kSchedule, 0.0, 0.25, 0.0, 20.0},
      {"second phase begins at d1", kSchedule, 0.0, 0.5, 0.0, 0.0},
      {"just before d1", kSchedule, 0.0, 0.4999, 0.0, 20.0},
      {"cycle advances at L", kSchedule, 0.0, 2.0, 2.0, 20.0},
      {"advanced cycle, second phase", kSchedule, 0.0, 2.6, 2.0, 0.0},
      {"just before L", kSchedule, 0.0, 1.9999, 0.0, 0.0},
      {"more than two cycles past: one cycle only", kSchedule, 0.0, 4.1, 2.0, 0.0},
      {"from a later remembered start", kSchedule, 2.0, 4.1, 4.0, 20.0},
      {"before the remembered start", kSchedule, 3.0, 1.0, 3.0, 20.0},
      {"zero durations: always second", {0.0, 0.0, 20.0, 5.0}, 1.0, 1.0, 1.0, 5.0},
      {"zero durations, later", {0.0, 0.0, 20.0, 5.0}, 1.0, 7.5, 1.0, 5.0},
      {"no second phase: first at d1", {0.5, 0.0, 20.0, 5.0}, 0.0, 0.5, 0.5, 20.0},
      {"no second phase: first up to 2L", {0.5, 0.0, 20.0, 5.0}, 0.0, 0.99, 0.5, 20.0},
      {"no second phase: second from 2L", {0.5, 0.0, 20.0, 5.0}, 0.0, 1.0, 0.5, 5.0},
  };
  for (const Case& c : cases) {
    double a[layout::kAlgVarCount] = {};
    Load(a, c.settings);
    EvaluateWasteTimer(c.time, c.remembered, a);
    EXPECT_EQ(a[alg::WasteTimer_CycleLength], c.settings.d1 + c.settings.d2) << c.what;
    EXPECT_EQ(a[alg::WasteTimer_CycleStart], c.start) << c.what;
    EXPECT_EQ(a[alg::WasteTimer_Output], c.output) << c.what;
    // The output a host computes for itself from the same rule.
    EXPECT_EQ(waste_timer::Output(c.time, c.remembered, c.settings.d1, c.settings.d2, c.settings.y1,
                                  c.settings.y2),
              c.output)
        << c.what;
  }
}

// The run as the kernel drives it: ComputeInitial seeds the remembered start
// from the loaded cycle start; evaluations between two ComputeOutput calls
// all see the same start, however far they look ahead; each ComputeOutput
// stores the start of the last evaluation, so the start moves one cycle per
// call.
TEST(WasteTimerTest, OnlyComputeOutputMovesTheRememberedStart) {
  testing::PlantInstance plant;
  plant.LoadPlantParameters();
  Load(plant.alg(), kSchedule);
  plant.alg()[alg::WasteTimer_CycleStart] = 0.0;
  ASSERT_EQ(ComputeInitial(plant.get()), 0);
  double& remembered = plant.prev()[layout::prev::WasteTimer_RememberedCycleStart];
  ASSERT_EQ(remembered, 0.0);

  auto evaluate = [&](double time) {
    EvaluateWasteTimer(time, remembered, plant.alg());
    return plant.alg()[alg::WasteTimer_Output];
  };

  EXPECT_EQ(evaluate(2.6), 0.0);  // trial step ahead: advanced for itself only
  EXPECT_EQ(evaluate(4.1), 0.0);  // two cycles ahead: still one cycle
  EXPECT_EQ(remembered, 0.0);

  EXPECT_EQ(evaluate(2.0), 20.0);  // accepted step at t = 2.0
  ASSERT_EQ(ComputeOutput(plant.get()), 0);
  EXPECT_EQ(remembered, 2.0);

  EXPECT_EQ(evaluate(4.1), 20.0);  // now 4.1 lies in the cycle from 4.0
  EXPECT_EQ(plant.alg()[alg::WasteTimer_CycleStart], 4.0);
  ASSERT_EQ(ComputeOutput(plant.get()), 0);
  EXPECT_EQ(remembered, 4.0);

  // ComputeOutput writes nothing but the remembered start.
  std::fill_n(plant.alg(), layout::kAlgVarCount, 1.0);
  plant.alg()[alg::WasteTimer_CycleStart] = 6.0;
  ASSERT_EQ(ComputeOutput(plant.get()), 0);
  EXPECT_EQ(remembered, 6.0);
  EXPECT_EQ(std::count(plant.alg(), plant.alg() + layout::kAlgVarCount, 1.0),
            layout::kAlgVarCount - 1);
}

}  // namespace
}  // namespace nerola::plant
