// Whole fits through the command: measurements made from the plant at known
// values with seeded noise are fitted back, and every estimate lies within
// its 95 % interval; a parameter that moves only the energy is flagged as
// not identifiable and its interval is unbounded. A bad fit file or
// measurement file is exit status 2 with its position, nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/app/commands.h"
#include "host/fit/profile.h"
#include "tests/host/fit/synthetic_fit.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

// Short runs and two kinetic parameters keep a fit to a few seconds.
const std::string kFit = R"toml([fit]
days = 3

[[parameter]]
name = "mu_AUT"
min = 0.3
max = 3
start = 1
synthetic = 0.8

[[parameter]]
name = "K_NH4_AUT"
min = 0.05
max = 5
start = 1
synthetic = 0.6

[[parameter]]
name = "AeratedTank.PermeatePumpEfficiency"
min = 0.2
max = 0.95

[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NH)"
sd = 0.05
relative_error = 0.05

[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NO)"
sd = 0.1
relative_error = 0.05
)toml";

int Fit(const fs::path& file, const fs::path& out_dir, std::string& err,
        std::optional<std::uint64_t> synthesize = std::nullopt,
        std::optional<std::string> jacobian = std::nullopt) {
  return RunFit(file, out_dir, LibraryDir(), 4, synthesize, &err, jacobian);
}

// With either source of the Jacobian.
class FitCommandJacobian : public ::testing::TestWithParam<const char*> {};

TEST_P(FitCommandJacobian, RecoversTheSyntheticValuesWithinTheirIntervals) {
  const fs::path dir = ScratchDir();
  std::ofstream(dir / "fit.toml") << kFit;
  for (const std::uint64_t seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string err;
    ASSERT_EQ(Fit(dir / "fit.toml", dir, err, seed), 0) << err;
    ASSERT_EQ(Fit(dir / "fit.toml", dir / "out", err, std::nullopt, GetParam()), 0) << err;
    const nlohmann::json fit = ReadFitJson(dir / "out");
    const std::map<std::string, double> truth = {{"mu_AUT", 0.8}, {"K_NH4_AUT", 0.6}};
    for (const nlohmann::json& p : fit["parameters"]) {
      const std::string name = p["name"];
      if (truth.count(name) != 0) {
        EXPECT_TRUE(p["identifiable"].get<bool>()) << name;
        EXPECT_TRUE(IntervalHolds(p, truth.at(name))) << name;
        // The two trade off (correlation near 1): the reported interval is
        // the profile's, the Fisher interval beside it.
        EXPECT_EQ(p["interval"], "profile") << name;
        EXPECT_NE(p["profile_reason"].get<std::string>().find("correlation"), std::string::npos);
        EXPECT_EQ(p["lower"], p["profile_lower"]) << name;
        EXPECT_LT(p["wald_lower"].get<double>(), p["estimate"].get<double>()) << name;
        EXPECT_GT(p["wald_upper"].get<double>(), p["estimate"].get<double>()) << name;
      } else {
        EXPECT_FALSE(p["identifiable"].get<bool>()) << name;
        EXPECT_TRUE(p["lower"].is_null() && p["upper"].is_null()) << name;
        EXPECT_EQ(p["interval"], "unbounded") << name;
        EXPECT_FALSE(p["profiled"].get<bool>()) << name;
        EXPECT_EQ(p["estimate"].get<double>(), 0.6) << "held at the description's value";
      }
    }
    EXPECT_LT(fit["objective"].get<double>(), fit["objective_start"].get<double>());
    EXPECT_LT(fit["step_to_minimum"].get<double>(), 0.05) << "standard errors from the minimum";
    ASSERT_EQ(fit["series"].size(), 2u);
    EXPECT_EQ(fit["series"][0]["autocorrelation"][0].get<double>(), 1.0);
    EXPECT_EQ(fit["correlation"]["parameters"].size(), 2u);
    ASSERT_EQ(fit["profiles"].size(), 2u);
    for (const nlohmann::json& profile : fit["profiles"]) {
      // Both ends lie where the objective has risen by the threshold.
      const std::vector<double> value = profile["value"], rise = profile["rise"];
      const double z = std::sqrt(profile["threshold"].get<double>());
      for (const nlohmann::json& p : fit["parameters"]) {
        if (p["name"] != profile["name"]) continue;
        for (const double end : {p["lower"].get<double>(), p["upper"].get<double>()}) {
          const auto at = std::find(value.begin(), value.end(), end);
          ASSERT_NE(at, value.end()) << profile["name"];
          EXPECT_NEAR(std::sqrt(rise[static_cast<size_t>(at - value.begin())]), z,
                      host::fit::kProfileRootTolerance)
              << profile["name"];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, FitCommandJacobian,
                         ::testing::Values("differences", "sensitivities"));

TEST(FitCommand, BadInputsAreExitStatusTwoWithTheirPosition) {
  const fs::path dir = ScratchDir();
  const struct {
    std::string fit, csv, message;
  } cases[] = {
      {kFit + "[[parameter]]\nname = \"mu_AUTT\"\nmin = 0\nmax = 1\nstart = 0.5\n",
       "time [d],Permeate_1.C(S_NH),Permeate_1.C(S_NO)\n0,1,1\n",
       "fit.toml:34:1: parameter 'mu_AUTT': unknown name"},
      {kFit, "time [d],Permeate_1.C(S_NH),Permeate_1.C(S_NO)\n0,1,1\n5,1,1\n",
       "m.csv:3:1: day 5.000000 lies outside the Dynamic run"},
      {kFit, "time [d],Permeate_1.C(S_NH),Permeate_1.C(S_NO)\n0,1,oops\n",
       "m.csv:2:5: Permeate_1.C(S_NO): 'oops' is not a number"},
      {kFit + "[[measured]]\nfile = \"m.csv\"\nname = \"NoSuchThing\"\ncolumn = \"X\"\nsd = 1\n",
       "time [d],Permeate_1.C(S_NH),Permeate_1.C(S_NO),X\n0,1,1,1\n", "NoSuchThing"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "fit.toml") << c.fit;
    std::ofstream(dir / "m.csv") << c.csv;
    std::string err;
    EXPECT_EQ(Fit(dir / "fit.toml", dir / "out", err), host::kExitDescriptionError) << err;
    EXPECT_NE(err.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << err;
    EXPECT_FALSE(fs::exists(dir / "out" / "fit.json"));
  }
}

}  // namespace
}  // namespace nerola::testing
