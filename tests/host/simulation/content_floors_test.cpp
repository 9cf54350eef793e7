// The quick pass of the content check may only ever send a state on to the
// exact comparison, never let one below its floor through: at and around
// the floor, at zero of either sign, with infinite and NaN states, and with
// the floor of a state that is no content (minus infinity).
#include "host/simulation/content_floors.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace nerola::host {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

TEST(ContentFloors, FindTheFirstStateBelowItsFloor) {
  struct Case {
    const char* name;
    std::vector<double> y, floors;
    std::size_t first;  // y.size(): none
  };
  const double f = -1e-6;
  const Case cases[] = {
      {"all above", {1.0, 0.0, -0.0, 1e300}, {f, f, f, f}, 4},
      {"at the floor", {f, f}, {f, f}, 2},
      {"one ulp below", {0.0, -1.0000000000000002e-6}, {f, f}, 1},
      {"below by the least subnormal", {-kTiny, 0.0}, {0.0, f}, 0},
      {"the first of two", {2.0, -1.0, -2.0}, {f, f, f}, 1},
      {"far below", {-1e308, 0.0}, {1e308, f}, 0},
      {"minus infinity below", {0.0, -kInf}, {f, f}, 1},
      {"no content", {-1e300, -kInf, 0.0}, {-kInf, -kInf, f}, 3},
      {"plus infinity", {kInf, 0.0}, {f, f}, 2},
      {"not a number", {kNaN, -kNaN, 0.0}, {f, f, f}, 3},
      {"not a number before one below", {kNaN, -2.0}, {f, f}, 1},
      {"empty", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstBelowFloor(c.y, c.floors), c.first);
  }
}

}  // namespace
}  // namespace nerola::host
