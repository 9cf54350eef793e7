// The fit file and its measurement files: every problem is a
// DescriptionError at the file, line and column where it is.
#include "host/fit/fit_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "host/common/source_position.h"
#include "host/fit/measurements.h"

namespace nerola::testing {
namespace {

using host::DescriptionError;
using host::fit::FitFile;
using host::fit::ParseFitFile;
using host::fit::ParseMeasurements;

const std::string kParameter = "[[parameter]]\nname = \"mu_AUT\"\nmin = 0.3\nmax = 3\n";
const std::string kMeasured =
    "[[measured]]\nfile = \"m.csv\"\nname = \"Permeate_1.C(S_NH)\"\nsd = 0.1\n";

// Gives an empty string when the file is accepted. No expected message can be found in that, so an
// accepted file fails its case.
std::string ErrorOf(const std::string& text) {
  try {
    ParseFitFile(text, "fit.toml", "");
  } catch (const DescriptionError& e) {
    return e.what();
  }
  return "";
}

TEST(FitFile, ReadsTheFormWithDefaults) {
  const FitFile fit = ParseFitFile(
      "[fit]\ndays = 2\ndifferences = \"forward\"\nprofile = \"all\"\njacobian = "
      "\"sensitivities\"\n" +
          kParameter + "start = 1\n" + kMeasured + "relative_error = 0.05\ncolumn = \"NH4\"\n",
      "fit.toml", "data");
  EXPECT_EQ(fit.days, 2.0);
  EXPECT_EQ(fit.differences, host::fit::Differences::kForward);
  EXPECT_EQ(fit.profile, host::fit::ProfileChoice::kAll);
  EXPECT_EQ(fit.jacobian, host::fit::JacobianSource::kSensitivities);
  EXPECT_DOUBLE_EQ(fit.confidence, 0.95);
  ASSERT_EQ(fit.parameters.size(), 1u);
  EXPECT_EQ(fit.parameters[0].start, 1.0);
  ASSERT_EQ(fit.measured.size(), 1u);
  EXPECT_EQ(fit.measured[0].file, "data/m.csv");
  EXPECT_EQ(fit.measured[0].column, "NH4");
  EXPECT_DOUBLE_EQ(fit.measured[0].relative_error, 0.05);
}

TEST(FitFile, NamesEveryProblemWhereItIs) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"[fit]\nstepp = 0.01\n" + kParameter + kMeasured,
       "fit.toml:2:1: unknown key 'stepp' in [fit] (did you mean 'step'?)"},
      {"[fit]\nconfidence = 1.5\n" + kParameter + kMeasured,
       "fit.toml:2:14: 'confidence' must be in (0, 1)"},
      {"[fit]\ndifferences = \"backward\"\n" + kParameter + kMeasured,
       "fit.toml:2:15: unknown differences 'backward'"},
      {"[fit]\nprofile = \"some\"\n" + kParameter + kMeasured,
       "fit.toml:2:11: unknown profile 'some' (one of auto, all, none)"},
      {"[fit]\njacobian = \"adjoint\"\n" + kParameter + kMeasured,
       "fit.toml:2:12: unknown jacobian 'adjoint'"},
      {kMeasured, "no [[parameter]]"},
      {kParameter, "no [[measured]]"},
      {"[[parameter]]\nname = \"mu_AUT\"\nmin = 3\nmax = 0.3\n" + kMeasured,
       "fit.toml:4:7: parameter 'mu_AUT': 'max' must be above 'min'"},
      {"[[parameter]]\nname = \"mu_AUT\"\n" + kMeasured, "needs bounds 'min' and 'max'"},
      {kParameter + "start = 5\n" + kMeasured, "fit.toml:5:9: parameter 'mu_AUT': 'start' must"},
      {kParameter + "prior_mean = 1\n" + kMeasured, "a prior needs both"},
      {kParameter + kParameter + kMeasured, "fit.toml:6:8: parameter 'mu_AUT' is estimated twice"},
      {kParameter + "[[measured]]\nfile = \"m.csv\"\nname = \"X\"\n",
       "fit.toml:5:1: measured 'X' needs its error"},
      {kParameter + kMeasured + kMeasured, "is measured twice"},
      {kParameter + kMeasured + "sd = -1\n", "fit.toml:"},
      {"[fit\n", "fit.toml:1:"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf(c.text);
    EXPECT_NE(message.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << message << "\nfor:\n"
        << c.text;
  }
}

TEST(Measurements, ReadsColumnsAndBlankCells) {
  // No column is given, so the series is looked up under its name; the unit in the CSV header is
  // split off.
  const FitFile fit =
      ParseFitFile(kParameter + kMeasured + "relative_error = 0.1\n", "fit.toml", "");
  // The file's text comes through this callback, so nothing is needed on disk. It opens with a
  // UTF-8 byte order mark, which must not hide the time header.
  const auto series = ParseMeasurements(fit, [](const std::filesystem::path&) {
    return std::string(
        "\xEF\xBB\xBFtime [d],other,Permeate_1.C(S_NH) [g/m3]\n0,1,2\n0.5,1,\n1,1,4\n");
  });
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].unit, "g/m3");
  // The blank cell at day 0.5 drops that row from times, values and lines alike, so they stay
  // aligned and lines skips from 2 to 4.
  EXPECT_EQ(series[0].times, (std::vector<double>{0, 1}));
  EXPECT_EQ(series[0].values, (std::vector<double>{2, 4}));
  EXPECT_EQ(series[0].lines, (std::vector<int>{2, 4}));
  // The absolute and relative errors add in quadrature: 0.1 and 0.1 * 4 = 0.4 give about 0.412.
  EXPECT_NEAR(series[0].sds[1], std::hypot(0.1, 0.4), 1e-15);
}

TEST(Measurements, NamesTheCellThatIsWrong) {
  const FitFile fit = ParseFitFile(kParameter + kMeasured, "fit.toml", "");
  const struct {
    std::string csv;
    std::string message;
  } cases[] = {
      {"time [d],Permeate_1.C(S_NH)\n0,x\n", "m.csv:2:3: Permeate_1.C(S_NH): 'x' is not a number"},
      {"time [d],Permeate_1.C(S_NH)\n1,1\n0.5,1\n", "m.csv:3:1: the times must increase"},
      {"time [h],Permeate_1.C(S_NH)\n0,1\n", "m.csv:1:1: times are in days"},
      {"day,Permeate_1.C(S_NH)\n0,1\n", "m.csv:1:1: the first column must be the time"},
      {"time [d],Permeate_1.C(S_NHH)\n0,1\n",
       "fit.toml:5:1: m.csv has no column 'Permeate_1.C(S_NH)' (did you mean"},
      {"time [d],Permeate_1.C(S_NH)\n0,\n", "holds no value"},
      {"", "m.csv:1:1: the file is empty"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so an accepted file leaves it empty and the check below fails.
    std::string message;
    try {
      ParseMeasurements(fit, [&](const std::filesystem::path&) { return c.csv; });
    } catch (const DescriptionError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << message;
  }
}

}  // namespace
}  // namespace nerola::testing
