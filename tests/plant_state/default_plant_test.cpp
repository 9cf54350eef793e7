// The tests' reader of the plant description: what it takes from a line, and
// that a name it does not know stops it instead of leaving a slot at 0.
#include "tests/plant_state/default_plant.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "plant/layout.h"

namespace nerola::testing {
namespace {

namespace p = layout::params;
namespace a = layout::alg;

// The sample puts the lag's `like` beside its own Q and ends with an [output] section, whose
// number and array lines must leave no trace in the result.
TEST(DefaultPlantReader, TakesNumbersUnderTheirSections) {
  const DefaultPlant d = ReadPlantDescription(R"(
# a comment line
[parameters]
mu_H = 6                          # 1/d, a trailing comment
"AnoxicTank.Vol" = 40
[initial.AnoxicTank]
S_NH = 4
[initial.AeratedTank]
V = 80
X_H = 4000
[initial.SludgeRecycleLag]
Q = 1350
like = "AeratedTank"
[inputs]
"AeratedTank.J4'" = 0.5           # a quote inside the name
"WasteTimer.CycleStart" = 0.25
[output]
interval = 0.5
variables = [
  "AeratedTank.V",
]
)");
  // Two entries only: `interval` is a number too, but its section is not one the reader stores.
  ASSERT_EQ(d.params.size(), 2u);
  EXPECT_EQ(d.params[0].slot, p::mu_H);
  EXPECT_EQ(d.params[0].value, 6.0);
  EXPECT_EQ(d.params[1].slot, p::AnoxicTank_Vol);
  ASSERT_EQ(d.kernel_inputs.size(), 2u);
  // The single quote in the name does not count as a string quote, so the '#' after it still
  // starts a comment.
  EXPECT_EQ(d.kernel_inputs[0].slot, a::AeratedTank_J4_Subtracted);
  EXPECT_EQ(d.kernel_inputs[1].slot, a::WasteTimer_CycleStart);
  EXPECT_EQ(d.kernel_inputs[1].value, 0.25);
  // A fixed-volume tank is full: its volume is its Vol.
  EXPECT_EQ(d.tanks[1].volume, 40.0);
  EXPECT_EQ(d.tanks[1].conc[comp::S_NH - 1], 4.0);
  EXPECT_EQ(d.tanks[2].volume, 80.0);
  EXPECT_EQ(d.lags[1].flow, 1350.0);
  // Copied from the aerated tank through `like`. This is allowed because PassFraction is unlisted
  // and so reads as 0.
  EXPECT_EQ(d.lags[1].conc[comp::X_H - 1], 4000.0);
}

TEST(DefaultPlantReader, StopsAtWhatItCannotPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message is a fragment to be found in the exception's text. The last two errors arise
  // after all lines are read and therefore carry no line number.
  const Case cases[] = {
      {"[parameters]\nmu_X = 6\n", "line 2: 'mu_X' is no Params slot"},
      {"[inputs]\nmu_H = 6\n", "line 2: 'mu_H' is no AlgVars slot"},
      {"[initial.AnoxicTank]\nS_XY = 1\n", "line 2: unknown key 'S_XY'"},
      {"[initial.AnoxicRecycleLag]\nlike = \"Tank\"\n", "unknown tank 'Tank'"},
      {"[parameters]\n\"AeratedTank.PassFraction\" = 0.5\n"
       "[initial.SludgeRecycleLag]\nlike = \"AeratedTank\"\n",
       "sludge differs from its contents"},
  };
  for (const Case& c : cases) {
    try {
      ReadPlantDescription(c.text);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace nerola::testing
