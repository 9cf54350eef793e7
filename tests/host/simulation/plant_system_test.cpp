// The plant as the integrator's right-hand side, against the recording
// plant: its first state grows at the waste timer's output, which a
// feed-forward controller writes from another kernel input.
#include "host/simulation/plant_system.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

#include "host/common/log.h"
#include "host/loading/plant_instance.h"
#include "host/settings/control_settings.h"
#include "host/simulation/plant_control.h"
#include "tests/host/test_support.h"

namespace nerola::host {
namespace {

constexpr double kInPhaseOne = 0.1;  // d, before the first switch
constexpr double kFed = 3.0;         // m3/d, the controller's term
constexpr double kFedLater = 5.0;    // m3/d, the term set after the root check

class PlantSystemTest : public ::testing::Test {
 protected:
  PlantSystemTest()
      : log_(log_text_),
        library_(testing::FixtureDir("recording"), kPlantLibraryName, plant::kArrayCounts),
        plant_(library_, log_) {
    Set("WasteTimer.Duration1", 0.25);
    Set("WasteTimer.Duration2", 0.75);
    Set("WasteTimer.Output2", kFed);
    Set("WasteTimer.CycleStart", 0.0);
    plant_.Slot(layout::Array::PrevVars, 0) = 0.0;
    ControllerSettings feed;
    feed.name = "feed";
    feed.kind = ControllerKind::kFeedForward;
    feed.output = symbols::Find("WasteTimer.Output1");
    feed.terms = {{symbols::Find("WasteTimer.Output2"), 1.0}};
    settings_.controllers = {feed};
  }

  void Set(const char* name, double value) {
    const symbols::Symbol* s = symbols::Find(name);
    ASSERT_NE(s, nullptr) << name;
    plant_.Slot(s->array, s->index) = value;
  }

  std::ostringstream log_text_;
  Log log_;
  ModelLibraryHandle library_;
  PlantInstance plant_;
  ControlSettings settings_;
};

// The root check at the end of a step prepares the arrays at the accepted
// time and state, and the evaluation there may use them; but not once a
// caller has set an input in between, nor at another state.
TEST_F(PlantSystemTest, EvaluationAfterARootCheckSeesWhatCameBetween) {
  struct Case {
    const char* what;
    bool set_input;
    bool other_state;
    double growth;
  };
  const Case cases[] = {
      {"nothing between", false, false, kFed},
      {"an input set", true, false, kFedLater},
      {"another state", false, true, kFed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("WasteTimer.Output2", kFed);
    PlantControl control(plant_, settings_);
    PlantSystem system(plant_, nullptr, &control);
    std::vector<double> y(static_cast<std::size_t>(system.size()), 1.0);
    std::vector<double> g(static_cast<std::size_t>(system.RootCount()));
    system.Roots(kInPhaseOne, y, g);
    if (c.set_input) Set("WasteTimer.Output2", kFedLater);
    if (c.other_state) y[1] = 2.0;
    system.EvaluateAt(kInPhaseOne, y);
    EXPECT_EQ(plant_.derivatives()[0], c.growth);
    EXPECT_EQ(plant_.states()[1], y[1]);
  }
}

// The recording plant's other states decay at a tenth of their value per
// day, so a state's value gives its derivative's kind.
TEST_F(PlantSystemTest, ARightHandSideIsFiniteOnlyWhenEveryDerivativeIs) {
  using limits = std::numeric_limits<double>;
  struct Case {
    double state;
    bool finite;
  };
  const Case cases[] = {
      {1.0, true},
      {limits::max(), true},
      {-limits::max(), true},
      {limits::denorm_min(), true},
      {-0.0, true},
      {limits::infinity(), false},
      {-limits::infinity(), false},
      {limits::quiet_NaN(), false},
      {-limits::quiet_NaN(), false},
  };
  PlantSystem system(plant_, nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<double> y(static_cast<std::size_t>(system.size()), 1.0), ydot(y.size());
    y.back() = c.state;
    EXPECT_EQ(system.Evaluate(kInPhaseOne, y, ydot), c.finite);
  }
}

}  // namespace
}  // namespace nerola::host
