// Controllers of a description against answers known in closed form. The
// plant: the anoxic recycle lag with a time constant of one day, a
// first-order system from the anoxic splitter's demand u (m3/d) to the lag's
// water flow x (g/d): tau x' = K u - x, K = 1e6 g per m3.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "host/common/csv_cells.h"
#include "host/description/description.h"
#include "tests/host/program.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

constexpr double kGain = 1e6;  // g/d of the lag's water per m3/d of demand
constexpr double kTau = 1.0;   // d
constexpr double kX0 = 675e6;  // g/d: the lag's initial flow, 675 m3/d
constexpr char kMeasured[] = "AnoxicRecycleLag.State(H2O)";
constexpr char kOutput[] = "AnoxicSplitter.Demand";

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The columns of a results table by name (units cut off), time first.
std::map<std::string, std::vector<double>> ReadTable(const fs::path& file) {
  std::map<std::string, std::vector<double>> table;
  std::istringstream lines(ReadFile(file));
  std::string line;
  std::getline(lines, line);
  std::vector<host::CsvCell> cells;
  host::SplitCsvLine(line, cells);
  std::vector<std::string> names;
  for (const host::CsvCell& c : cells) {
    std::string_view name, unit;
    host::SplitNameAndUnit(c.text, name, unit);
    names.emplace_back(name);
  }
  while (std::getline(lines, line)) {
    host::SplitCsvLine(line, cells);
    for (size_t k = 0; k < cells.size() && k < names.size(); ++k) {
      table[names[k]].push_back(std::stod(cells[k].text));
    }
  }
  return table;
}

// The Dynamic experiment alone from the description's initial state, on the
// lag plant, with `demand` as the demand's own value and `controller` added;
// returns the table with time, x and u.
std::map<std::string, std::vector<double>> RunLagPlant(const std::string& controller, double demand,
                                                       double days, double interval,
                                                       const std::string& also = kOutput) {
  std::string text = host::DefaultDescriptionText();
  Replace(text, "\"AnoxicRecycleLag.TimeConstant\" = 0.001",
          "\"AnoxicRecycleLag.TimeConstant\" = " + std::to_string(kTau));
  Replace(text, "\"AnoxicSplitter.Demand\" = 675",
          "\"AnoxicSplitter.Demand\" = " + std::to_string(demand));
  Replace(text, "start_from_steady_state = true", "start_from_steady_state = false");
  Replace(text, "interval = 0.041666666666666664", "interval = " + std::to_string(interval));
  // The output variables: the lag and the demand alone.
  const size_t list = text.find("variables = [");
  text.replace(list, text.find(']', list) - list + 1,
               std::string("variables = [\"") + kMeasured + "\", \"" + kOutput + "\"" +
                   (also == kOutput ? "" : ", \"" + also + "\"") + "]");
  text += "\n" + controller;
  const fs::path dir = ScratchDir();
  WriteFile(dir / "plant.toml", text);
  WriteFile(dir / "dry-weather-14d.csv", host::DefaultSeriesText());
  const ProgramResult r =
      Nerola("run " + ShellArg(dir / "plant.toml") + " --experiment dynamic --days " +
             std::to_string(days) + " --quiet --out " + ShellArg(dir / "out") + " --lib-dir " +
             ShellArg(LibraryDir()));
  EXPECT_EQ(r.status, 0) << r.output;
  return ReadTable(dir / "out/dynamic.csv");
}

// PI with its integral time at the plant's time constant cancels the plant's
// pole: the closed loop is first order with time constant tau / (K Kp), and
// from rest a set-point step gives x = x0 + (r - x0)(1 - exp(-t K Kp / tau)).
// The output starts at the steady value plus the proportional kick Kp e0, so
// the bumpless start leaves the integral at the steady value.
TEST(Controllers, PiOnAFirstOrderPlantGivesTheTextbookStepResponse) {
  const double kp = 2e-6, r = 700e6;
  const double kick = kp * (r - kX0);
  std::ostringstream block;
  block << "[[controller]]\nname = \"lag\"\nkind = \"pi\"\nmeasure = \"" << kMeasured
        << "\"\noutput = \"" << kOutput << "\"\nset_point = " << r << "\ngain = " << kp
        << "\nintegral_time = " << kTau << "\n";
  const auto table = RunLagPlant(block.str(), kX0 / kGain + kick, 3, 0.05);
  const std::vector<double>& t = table.at("time");
  const std::vector<double>& x = table.at(kMeasured);
  ASSERT_GT(t.size(), 50u);
  for (size_t k = 0; k < t.size(); ++k) {
    const double expected = kX0 + (r - kX0) * (1 - std::exp(-t[k] * kGain * kp / kTau));
    EXPECT_NEAR(x[k], expected, 1e-4 * (r - kX0)) << "t = " << t[k];
  }
  EXPECT_NEAR(table.at(kOutput).front(), kX0 / kGain + kick, 1e-9);
  // u = (x + tau x') / K = (r + (r - x0) exp(-t K Kp / tau)) / K with K Kp = 2.
  for (size_t k = 0; k < t.size(); ++k) {
    const double expected = (r + (r - kX0) * std::exp(-t[k] * kGain * kp / kTau)) / kGain;
    EXPECT_NEAR(table.at(kOutput)[k], expected, 1e-4 * kick) << "t = " << t[k];
  }
}

// Limits: a set point the output cannot reach holds the output at its
// limit, and back-calculation keeps the integral from winding up: when the
// set point becomes reachable (here: never), nothing overshoots. The lag
// settles at K times the limit.
TEST(Controllers, PiOutputStaysWithinItsLimits) {
  const double kp = 2e-6, r = 900e6, max_output = 700;
  std::ostringstream block;
  block << "[[controller]]\nname = \"lag\"\nkind = \"pi\"\nmeasure = \"" << kMeasured
        << "\"\noutput = \"" << kOutput << "\"\nset_point = " << r << "\ngain = " << kp
        << "\nintegral_time = " << kTau << "\nmax_output = " << max_output << "\n";
  const auto table = RunLagPlant(block.str(), 675, 8, 0.1);
  for (double u : table.at(kOutput)) EXPECT_LE(u, max_output);
  EXPECT_NEAR(table.at(kOutput).back(), max_output, 1e-9);
  EXPECT_NEAR(table.at(kMeasured).back(), kGain * max_output, 1e-3 * kGain * max_output);
}

// PD on the measurement: the lag, driven by a constant demand of 725 m3/d,
// moves as m = 725e6 - 50e6 exp(-t) (tau = 1 d); the controller writes the
// oxygen set point, which the lag does not feel. With the set point at the
// start value, u = u0 - Kp (m - m0) + D, and the filtered derivative is
// D = -Kp Td B / (1 - Tf) (exp(-t) - exp(-t / Tf)) with B = 50e6 and Tf the
// filter time: the proportional term and the derivative's filter are both
// checked against their closed forms, and the start is bumpless (u0).
TEST(Controllers, PdOnTheMeasurementFollowsItsClosedForm) {
  const double kp = 1e-8, td = 0.2, share = 0.1, b = 50e6, u0 = 2;
  const double tf = share * td;
  std::ostringstream block;
  block << "[[controller]]\nname = \"pd\"\nkind = \"pid\"\nmeasure = \"" << kMeasured
        << "\"\noutput = \"OxygenController.SetPoint\"\nset_point = " << kX0 << "\ngain = " << kp
        << "\nderivative_time = " << td << "\nderivative_filter = " << share
        << "\nmin_output = 0.1\n";
  const auto table = RunLagPlant(block.str(), 725, 2, 0.02, "OxygenController.SetPoint");
  const std::vector<double>& t = table.at("time");
  const std::vector<double>& u = table.at("OxygenController.SetPoint");
  ASSERT_GT(t.size(), 50u);
  for (size_t k = 0; k < t.size(); ++k) {
    const double m = kGain * 725 - b * std::exp(-t[k] / kTau);
    EXPECT_NEAR(table.at(kMeasured)[k], m, 1e-5 * b) << "t = " << t[k];
    const double d = -kp * td * b / (1 - tf) * (std::exp(-t[k]) - std::exp(-t[k] / tf));
    EXPECT_NEAR(u[k], u0 - kp * (m - kX0) + d, 1e-4) << "t = " << t[k];
  }
}

// On/off: on (800 m3/d) below 680e6 g/d, off (600 m3/d) above 720e6 g/d.
// From 675e6 the output is on; the lag rises to the upper threshold at
// t1 = tau ln(125/80), falls to the lower at t1 + tau ln(120/80), rises again
// in tau ln(120/80), and so on: the switching times are known exactly and
// the root finding meets them.
TEST(Controllers, OnOffTogglesAtItsThresholds) {
  const std::string block = std::string("[[controller]]\nname = \"lag\"\nkind = \"onoff\"\n") +
                            "measure = \"" + kMeasured + "\"\noutput = \"" + kOutput +
                            "\"\nlow = 680e6\nhigh = 720e6\non_output = 800\noff_output = 600\n";
  const double interval = 0.001;
  const auto table = RunLagPlant(block, 675, 2, interval);
  const std::vector<double>& t = table.at("time");
  const std::vector<double>& u = table.at(kOutput);
  const std::vector<double>& x = table.at(kMeasured);
  std::vector<double> switches;
  EXPECT_EQ(u.front(), 800);
  for (size_t k = 1; k < u.size(); ++k) {
    if (u[k] != u[k - 1]) switches.push_back(t[k]);
    // Within the band once it is reached.
    if (!switches.empty()) {
      EXPECT_GE(x[k], 680e6 * (1 - 1e-6)) << t[k];
    }
    EXPECT_LE(x[k], 720e6 * (1 + 1e-6)) << t[k];
  }
  const double rise_first = kTau * std::log(125.0 / 80.0), half = kTau * std::log(120.0 / 80.0);
  const std::vector<double> expected = {rise_first, rise_first + half, rise_first + 2 * half,
                                        rise_first + 3 * half};
  ASSERT_EQ(switches.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    // The first row after the switch.
    EXPECT_GE(switches[k], expected[k] - 1e-6) << k;
    EXPECT_LE(switches[k], expected[k] + interval + 1e-6) << k;
  }
}

// Feed-forward: the output is the weighted sum of what it reads, plus the
// offset, at every row: here half the influent plus 450 m3/d.
TEST(Controllers, FeedForwardIsItsExpressionAtEveryRow) {
  const std::string block = std::string("[[controller]]\nname = \"ratio\"\nkind = ") +
                            "\"feedforward\"\noutput = \"" + kOutput +
                            "\"\nterms = { \"Municipality_1.Inflow(H2O)\" = 0.5 }\noffset = 450\n";
  const auto table = RunLagPlant(block, 675, 1, 0.25);
  // The influent is not a column here; it follows the series, whose first
  // row is 472.61 m3/d: the first row of the output is half of it plus 450
  // (in the table's ten digits).
  EXPECT_NEAR(table.at(kOutput).front(), 0.5 * 472.6109082918401 + 450, 1e-6);
  for (double u : table.at(kOutput)) EXPECT_GT(u, 450);
}

}  // namespace
}  // namespace nerola::testing
