// The fit's Jacobian from forward sensitivities against central differences
// of whole runs, through the run the fit makes: the Steady State, the
// Dynamic run from it with the influent series and the oxygen controller,
// the measured quantities at the output rows (two states' concentrations in
// the permeate and a calculated variable).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "host/app/fit_run.h"
#include "host/fit/fit_file.h"
#include "host/fit/fit_plant.h"
#include "host/loading/plant_instance.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

const std::string kFit = R"toml([fit]
days = 1

[[parameter]]
name = "mu_AUT"
min = 0.3
max = 3

[[parameter]]
name = "K_NH4_AUT"
min = 0.05
max = 5

[[parameter]]
name = "eta_NO3_H"
min = 0.2
max = 1

[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NH)"
sd = 0.05

[[measured]]
file = "m.csv"
name = "Permeate_1.C(S_NO)"
sd = 0.1

[[measured]]
file = "m.csv"
name = "MLSS_Aerob"
sd = 10
)toml";

constexpr double kPointInterval = 0.25;  // d
// The runs at tolerances tighter than the description's, so that the central
// differences of whole runs (at this relative step) are good to better than
// the agreement asked; at the description's own they scatter by tens of
// percent from run to run.
constexpr double kRelativeTolerance = 1e-8;
constexpr double kConcentrationFloor = 1e-6;  // g/m3
constexpr double kAbsoluteTolerance = 1e-8;
constexpr double kDifferenceStep = 1e-2;

// Sensitivity and difference agree to this fraction of the series' largest
// difference (seen: 3e-3 for the permeate's concentrations, 9e-3 for
// MLSS_Aerob, whose derivatives are a few 1e-4 of its level, where the
// differences carry the runs' own error).
struct Agreement {
  const char* name;
  double fraction;
};
constexpr Agreement kAgreements[] = {
    {"Permeate_1.C(S_NH)", 5e-3}, {"Permeate_1.C(S_NO)", 5e-3}, {"MLSS_Aerob", 2e-2}};

double AgreementOf(const std::string& name) {
  for (const Agreement& a : kAgreements) {
    if (name == a.name) return a.fraction;
  }
  return 0;
}

TEST(FitSensitivities, AgreeWithCentralDifferencesOfTheFitsRuns) {
  const host::fit::FitFile fit = host::fit::ParseFitFile(kFit, "fit.toml", ScratchDir());
  std::vector<host::fit::MeasuredSeries> series;
  for (const host::fit::MeasuredSpec& m : fit.measured) {
    host::fit::MeasuredSeries s;
    s.name = m.name;
    s.file = m.file.string();
    for (double t = 0; t <= *fit.days + 1e-12; t += kPointInterval) s.times.push_back(t);
    s.values.assign(s.times.size(), 0.0);
    s.sds.assign(s.times.size(), 1.0);
    s.lines.assign(s.times.size(), 0);
    series.push_back(s);
  }
  std::ostringstream log_text;
  host::Log log(log_text);
  host::ModelLibraryHandle library(LibraryDir(), host::kPlantLibraryName, plant::kArrayCounts);
  const host::fit::DynamicRun run =
      [&](const host::Description& d, const std::vector<std::string>& read,
          host::RunObserver& observer, const std::vector<const symbols::Symbol*>& sensitivities) {
        host::Description tight = d;
        tight.solver.relative_tolerance = kRelativeTolerance;
        tight.solver.concentration_floor = kConcentrationFloor;
        tight.solver.component_floors.fill(std::numeric_limits<double>::quiet_NaN());
        tight.solver.absolute_tolerance = kAbsoluteTolerance;
        return host::RunForFit(library, LibraryDir(), tight, read, observer, sensitivities, log);
      };
  host::fit::FitPlant plant(fit, series, run);
  library.SetDataFolder(plant.data_folder().string());
  const std::vector<double> start = plant.start();
  std::vector<std::vector<double>> derivatives;
  const auto outcome = plant.RunWithSensitivities(start, derivatives);
  ASSERT_EQ(outcome.status, host::study::RunStatus::kOk) << outcome.message;
  ASSERT_EQ(plant.sensitive().size(), fit.parameters.size());
  for (size_t j = 0; j < fit.parameters.size(); ++j) {
    const double h = kDifferenceStep * start[j];
    std::vector<double> up = start, down = start;
    up[j] += h;
    down[j] -= h;
    const auto high = plant.Run(up), low = plant.Run(down);
    ASSERT_EQ(high.status, host::study::RunStatus::kOk) << high.message;
    ASSERT_EQ(low.status, host::study::RunStatus::kOk) << low.message;
    size_t at = 0;
    for (const host::fit::MeasuredSeries& s : series) {
      // Each series' differences against its own largest, so a point where
      // the derivative passes through 0 asks no relative agreement.
      double scale = 0;
      for (size_t i = at; i < at + s.times.size(); ++i)
        scale = std::max(scale, std::fabs(high.outputs[i] - low.outputs[i]) / (2 * h));
      for (size_t i = at; i < at + s.times.size(); ++i) {
        const double difference = (high.outputs[i] - low.outputs[i]) / (2 * h);
        EXPECT_NEAR(derivatives[j][i], difference, AgreementOf(s.name) * scale)
            << "d " << s.name << " / d " << fit.parameters[j].name << " at day " << s.times[i - at];
      }
      at += s.times.size();
    }
  }
}

}  // namespace
}  // namespace nerola::testing
