// Whole fits through the command: measurements made from the plant at known
// values with seeded noise are fitted back, and every estimate lies within
// its 95 % interval; a parameter that moves only the energy is flagged as
// not identifiable and its interval is unbounded. A bad fit file or
// measurement file is exit status 2 with its position, nothing written.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/app/commands.h"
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
  host::FitCommandOptions options;
  options.fit = file.string();
  options.out_dir = out_dir.string();
  options.lib_dir = LibraryDir().string();
  options.workers = 4;
  options.quiet = true;
  options.synthesize = synthesize;
  options.jacobian = jacobian;
  std::ostringstream out, errors;
  const int status = host::CommandFit(options, out, errors);
  err = errors.str();
  return status;
}

nlohmann::json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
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
    const nlohmann::json fit = ReadJson(dir / "out" / "fit.json");
    const std::map<std::string, double> truth = {{"mu_AUT", 0.8}, {"K_NH4_AUT", 0.6}};
    for (const nlohmann::json& p : fit["parameters"]) {
      const std::string name = p["name"];
      if (truth.count(name) != 0) {
        EXPECT_TRUE(p["identifiable"].get<bool>()) << name;
        EXPECT_LE(p["lower"].get<double>(), truth.at(name)) << name;
        EXPECT_GE(p["upper"].get<double>(), truth.at(name)) << name;
      } else {
        EXPECT_FALSE(p["identifiable"].get<bool>()) << name;
        EXPECT_TRUE(p["lower"].is_null() && p["upper"].is_null()) << name;
        EXPECT_EQ(p["estimate"].get<double>(), 0.6) << "held at the description's value";
      }
    }
    EXPECT_LT(fit["objective"].get<double>(), fit["objective_start"].get<double>());
    ASSERT_EQ(fit["series"].size(), 2u);
    EXPECT_EQ(fit["series"][0]["autocorrelation"][0].get<double>(), 1.0);
    EXPECT_EQ(fit["correlation"]["parameters"].size(), 2u);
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
