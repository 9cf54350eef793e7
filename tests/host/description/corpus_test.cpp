// Bad and hard inputs as a user meets them: each case is a description and
// its series on disk (the default with small edits), the program's exit
// status, and the message with its position. Every case runs through
// `nerola check`; those that must be refused also through `nerola run`,
// which must then write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/host/description/description_support.h"
#include "tests/host/program.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

using Result = ProgramResult;
std::string Arg(const fs::path& p) { return ShellArg(p); }

constexpr const char* kDescription = "plant.toml";
// The exit status expected of both `check` and `run` for refused input. It is also the default of
// Case::status, so a case that is to pass must say kAccepted.
constexpr int kRefused = 2;
constexpr int kAccepted = 0;

// What stands where the files of a case would.
enum class Layout {
  kFiles,                   // the description and its series
  kDescriptionIsDirectory,  // a folder named plant.toml
  kSeriesIsDirectory,       // a folder named as the series
};

// The message's position: the first line of `file` that holds `locate`, and
// the column (0: the line only). No file: the message has no position.
struct Where {
  std::string file;
  // Looked up in the text after the edits, so it may hold the changed value. It has to be long
  // enough that no earlier line contains it: "Y_H = 1" rather than "Y_H".
  std::string locate;
  int column = 0;
};

// The cases fill this aggregate by position, with {} for members left at their defaults, so a new
// member belongs at the end; one put in between would shift the values of the cases that reach
// past it.
struct Case {
  const char* label;
  std::vector<Edit> edits;  // of the default description
  std::string series;       // the series' text; empty: the default series
  // Applied to whichever text `series` selects, so a case can change a single cell of the default
  // series without writing the rest out.
  std::vector<Edit> series_edits = {};
  int status = kRefused;
  Where where = {};
  // Follows the position in the output; "{dir}" stands for the folder that
  // holds the case's files.
  std::string message = {};
  // Guards against follow-on messages: S_NO = -5 is refused for its range and must not be reported
  // as a missing concentration as well, and a folder must not be called empty.
  std::string absent = {};  // a message that must not appear with it
  Layout layout = Layout::kFiles;
  // In bytes, over the whole output of `check`. The case with a cell of 100001 bytes sets it to
  // 1000, so the cell cannot be printed in full anywhere, not just in the expected message.
  size_t max_output = 0;  // the longest output allowed; 0: any
};

// This and kBom must stay above kCases: these strings are built at start-up in the order they are
// defined in the file, and kCases joins them into its series texts.
const std::string kInflowHeader = "time [d],Municipality_1.Inflow(H2O) [m3/d]\n";
const std::string kBom = "\xEF\xBB\xBF";

// Columns count from 1 and point at the value. For the negative inflow the quoted key takes 28
// characters and " = " three, so -450 starts at 32; in the series row "0.0,-472..." the cell
// starts at 5. Accepted cases may still expect a message: a series to day 14 in a run of 20 days
// is held for 6 d, and the output must say so. A waste cycle lasts 0.25 + 0.75 = 1 d, so a
// CycleStart of -0.5 passes and -1 does not.
const Case kCases[] = {
    // Values outside their valid range, one of each kind, at the value.
    {"NegativeInflow",
     {{"\"Municipality_1.Inflow(H2O)\" = 450", "\"Municipality_1.Inflow(H2O)\" = -450"}},
     {},
     {},
     kRefused,
     {kDescription, "Inflow(H2O)\" = -450", 32},
     "'Municipality_1.Inflow(H2O)' = -450: must be >= 0 m3/d (a flow cannot be negative"},
    {"NegativeFlowDemand",
     {{"\"AnoxicSplitter.Demand\" = 675", "\"AnoxicSplitter.Demand\" = -675"}},
     {},
     {},
     kRefused,
     {kDescription, "AnoxicSplitter.Demand", 27},
     "'AnoxicSplitter.Demand' = -675: must be >= 0 m3/d"},
    {"NegativeSludgeDemand",
     {{"\"AeratedTank.SludgeDemand\" = 1356", "\"AeratedTank.SludgeDemand\" = -1"}},
     {},
     {},
     kRefused,
     {kDescription, "AeratedTank.SludgeDemand", 30},
     "'AeratedTank.SludgeDemand' = -1: must be >= 0 m3/d"},
    {"NegativeWasteFlow",
     {{"\"WasteTimer.Output1\" = 6", "\"WasteTimer.Output1\" = -6"}},
     {},
     {},
     kRefused,
     {kDescription, "WasteTimer.Output1", 24},
     "'WasteTimer.Output1' = -6: must be >= 0 m3/d"},
    {"NegativeMembraneArea",
     {{"\"AeratedTank.MembraneArea\" = 1200", "\"AeratedTank.MembraneArea\" = -1200"}},
     {},
     {},
     kRefused,
     {kDescription, "MembraneArea", 30},
     "'AeratedTank.MembraneArea' = -1200: must be >= 0 m2 (an area cannot be negative)"},
    {"NegativeTimerDuration",
     {{"\"WasteTimer.Duration1\" = 0.25", "\"WasteTimer.Duration1\" = -0.25"}},
     {},
     {},
     kRefused,
     {kDescription, "WasteTimer.Duration1", 26},
     "'WasteTimer.Duration1' = -0.25: must be >= 0 d"},
    {"NegativeIntegralTime",
     {{"\"OxygenController.IntegralTime\" = 0.002", "\"OxygenController.IntegralTime\" = -1"}},
     {},
     {},
     kRefused,
     {kDescription, "IntegralTime", 35},
     "'OxygenController.IntegralTime' = -1: must be > 0 d"},
    {"NegativeTemperatureCoefficient",
     {{"theta_mu_H = 1.0718", "theta_mu_H = -1.0718"}},
     {},
     {},
     kRefused,
     {kDescription, "theta_mu_H", 14},
     "'theta_mu_H' = -1.0718: must be > 0 (theta^(T - T_ref) is not a real number"},
    {"NegativeControllerGain",
     {{"\"OxygenController.Gain\" = 25", "\"OxygenController.Gain\" = -25"}},
     {},
     {},
     kRefused,
     {kDescription, "OxygenController.Gain", 27},
     "'OxygenController.Gain' = -25: must be >= 0 m3/(g O2 d)"},
    {"FractionAboveOne",
     {{"f_X_I = 0.1", "f_X_I = 1.5"}},
     {},
     {},
     kRefused,
     {kDescription, "f_X_I", 9},
     "'f_X_I' = 1.5: must be in [0, 1] (a fraction)"},
    {"PassFractionAboveOne",
     {{"\"AeratedTank.PassFraction\" = 0 ", "\"AeratedTank.PassFraction\" = 1.2 "}},
     {},
     {},
     kRefused,
     {kDescription, "PassFraction\" = 1.2", 30},
     "'AeratedTank.PassFraction' = 1.2: must be in [0, 1]"},
    {"GrowthYieldOfOne",
     {{"Y_H = 0.625", "Y_H = 1"}},
     {},
     {},
     kRefused,
     {kDescription, "Y_H = 1", 7},
     "'Y_H' = 1: must be in (0, 1) g COD/g COD"},
    {"PumpEfficiencyAboveOne",
     {{"\"AeratedTank.PermeatePumpEfficiency\" = 0.6",
       "\"AeratedTank.PermeatePumpEfficiency\" = 6"}},
     {},
     {},
     kRefused,
     {kDescription, "PermeatePumpEfficiency", 40},
     "'AeratedTank.PermeatePumpEfficiency' = 6: must be in (0, 1]"},
    {"SwitchBetweenZeroAndOne",
     {{"\"AnoxicTank.MixWhenAerated\" = 0", "\"AnoxicTank.MixWhenAerated\" = 0.5"}},
     {},
     {},
     kRefused,
     {kDescription, "AnoxicTank.MixWhenAerated", 31},
     "'AnoxicTank.MixWhenAerated' = 0.5: must be 0 or 1 (a switch: 0 off, 1 on)"},
    {"ZeroHalfSaturation",
     {{"K_O2 = 0.2", "K_O2 = 0"}},
     {},
     {},
     kRefused,
     {kDescription, "K_O2 = 0", 8},
     "'K_O2' = 0: must be > 0 g O2/m3 (a half-saturation constant"},
    {"FrozenTank",
     {{"\"AnoxicTank.T_Kernel\" = 15", "\"AnoxicTank.T_Kernel\" = -5"}},
     {},
     {},
     kRefused,
     {kDescription, "AnoxicTank.T_Kernel", 25},
     "'AnoxicTank.T_Kernel' = -5: must be in [0, 50] degC"},
    {"NegativeSpecificVolume",
     {{"\"AeratedTank.SludgeEnergyPerVolume\" = 0.008",
       "\"AeratedTank.SludgeEnergyPerVolume\" = 0.008\n\"AeratedTank.SpecificVolume(X_I)\" = -1"}},
     {},
     {},
     kRefused,
     {kDescription, "SpecificVolume(X_I)", 37},
     "'AeratedTank.SpecificVolume(X_I)' = -1: must be >= 0 m3/g"},
    {"NegativeInitialConcentrationIsNotAlsoMissing",
     {{"S_NO = 5 ", "S_NO = -5 "}},
     {},
     {},
     kRefused,
     {kDescription, "S_NO = -5", 8},
     "'AeratedTank.S_NO' = -5: must be >= 0 g/m3",
     "missing initial concentration"},
    {"InitialConcentrationNotANumberIsNotAlsoMissing",
     {{"X_PP = 110", "X_PP = \"110\""}},
     {},
     {},
     kRefused,
     {kDescription, "X_PP = \"110\"", 8},
     "'AnoxicTank.X_PP' must be a number, not a string",
     "missing initial concentration"},
    {"RefusedLagConcentrationIsNotAlsoMissing",
     {{"like = \"AnoxicTank\"",
       "S_I = 30\nS_O = 0\nS_N2 = 15\nS_F = 2\nS_A = 0.5\nS_NO = 1\nS_PO = -2\nS_NH = 4\n"
       "S_ALK = 5.5\nX_I = 3200\nX_S = 120\nX_H = 3200\nX_PAO = 640\nX_PP = 110\nX_PHA = 20\n"
       "X_AUT = 200\nX_TSS = 8657\nX_MeOH = 0\nX_MeP = 0"}},
     {},
     {},
     kRefused,
     {kDescription, "S_PO = -2", 8},
     "'AnoxicRecycleLag.S_PO' = -2: must be >= 0 g/m3",
     "missing initial concentration"},

    // Settings.
    {"SteadyToleranceOfOneOrMore",
     {{"tolerance = 1e-4", "tolerance = 1.5"}},
     {},
     {},
     kRefused,
     {kDescription, "tolerance = 1.5", 13},
     "'steady.tolerance' = 1.5: must be in (0, 1)"},
    {"NegativeDays",
     {{"\ndays = 14", "\ndays = -14"}},
     {},
     {},
     kRefused,
     {kDescription, "days = -14", 8},
     "'dynamic.days' = -14: must be >= 1e-06 d"},
    {"NegativeMaxStep",
     {{"max_step = 0 ", "max_step = -1 "}},
     {},
     {},
     kRefused,
     {kDescription, "max_step = -1", 12},
     "'solver.max_step' = -1: must be >= 0 d"},

    // Relations between inputs, at the constants and at a row of the series.
    {"ControllerLimitsCrossed",
     {{"\"OxygenController.MinOutput\" = 0", "\"OxygenController.MinOutput\" = 400"}},
     {},
     {},
     kRefused,
     {kDescription, "OxygenController.MinOutput", 32},
     "'OxygenController.MinOutput' = 400 is above 'OxygenController.MaxOutput' = 360 1/d"},
    {"ControllerLimitsCrossedInASeriesRow",
     {},
     "time [d],OxygenController.MinOutput [1/d]\n0,0\n1,400\n",
     {},
     kRefused,
     {kSeriesName, "1,400"},
     "bad row: at time 1, 'OxygenController.MinOutput' = 400 is above "
     "'OxygenController.MaxOutput' = 360"},
    {"FluxWeightsSumToZeroAtTheConstantsOnly",
     {{"\"AeratedTank.w1\" = 9", "\"AeratedTank.w1\" = 0"},
      {"\"AeratedTank.w2\" = 1", "\"AeratedTank.w2\" = 0"}},
     {},
     {},
     kRefused,
     {kDescription, "\"AeratedTank.w1\"", 20},
     "the membrane flux weights",
     "bad row"},
    {"RefusedFluxWeightIsNotAlsoSummed",
     {{"\"AeratedTank.w1\" = 9", "\"AeratedTank.w1\" = -9"}},
     {},
     {},
     kRefused,
     {kDescription, "\"AeratedTank.w1\"", 20},
     "'AeratedTank.w1' = -9: must be >= 0",
     "sum to 0"},
    {"NegativeMeanFlux",
     {{"\"AeratedTank.J4'\" = 0", "\"AeratedTank.J4'\" = 10"},
      {"\"AeratedTank.w4\" = 0", "\"AeratedTank.w4\" = 1"}},
     {},
     {},
     kRefused,
     {kDescription, "\"AeratedTank.J1\"", 20},
     "the membrane's mean flux"},

    // The waste timer's first cycle start: honoured within the first cycle.
    {"CycleStartInsideTheFirstCycle",
     {{"\"WasteTimer.CycleStart\" = 0 ", "\"WasteTimer.CycleStart\" = -0.5 "}},
     {},
     {},
     kAccepted},
    {"CycleStartACycleBeforeTheRun",
     {{"\"WasteTimer.CycleStart\" = 0 ", "\"WasteTimer.CycleStart\" = -1 "}},
     {},
     {},
     kRefused,
     {kDescription, "WasteTimer.CycleStart", 27},
     "'WasteTimer.CycleStart' = -1 d is a whole cycle (Duration1 + Duration2 = 1 d) or more "
     "before the run starts at day 0"},
    {"CycleStartAfterTheRunStartWithoutACycle",
     {{"\"WasteTimer.CycleStart\" = 0 ", "\"WasteTimer.CycleStart\" = 2 "},
      {"\"WasteTimer.Duration1\" = 0.25", "\"WasteTimer.Duration1\" = 0"},
      {"\"WasteTimer.Duration2\" = 0.75", "\"WasteTimer.Duration2\" = 0"}},
     {},
     {},
     kRefused,
     {kDescription, "WasteTimer.CycleStart", 27},
     "'WasteTimer.CycleStart' = 2 d: without a waste cycle"},

    // Legal but unusual: not an error.
    {"WarmTank",
     {{"\"AeratedTank.T_Kernel\" = 15", "\"AeratedTank.T_Kernel\" = 35"}},
     {},
     {},
     kAccepted},

    // The series file: cells, coverage of the run, byte-order mark, folders.
    {"NegativeSeriesCell",
     {},
     {},
     {{"\n0.0,472.6109082918401", "\n0.0,-472.6109082918401"}},
     kRefused,
     {kSeriesName, "0.0,-472", 5},
     "bad row: 'Municipality_1.Inflow(H2O)' = -472.6109082918401: must be >= 0 m3/d"},
    {"SeriesEndsBeforeTheRun",
     {{"\ndays = 14", "\ndays = 20"}},
     {},
     {},
     kAccepted,
     {kSeriesName, "14.0,472.61090829184,"},
     "the series runs from day 0 to 14; the Dynamic run (day 0 to 20) holds the last "
     "row's values for its last 6 d"},
    {"SeriesStartsInsideTheRun",
     {},
     kInflowHeader + "1,450\n20,450\n",
     {},
     kAccepted,
     {kSeriesName, "1,450"},
     "the series runs from day 1 to 20; the Dynamic run (day 0 to 14) holds the first "
     "row's values for its first 1 d"},
    {"SeriesStartsAfterTheRun",
     {},
     kInflowHeader + "20,450\n21,450\n",
     {},
     kRefused,
     {kSeriesName, "20,450"},
     "the series runs from day 20 to 21, after the end of the Dynamic run (day 0 to 14)"},
    {"SeriesWithByteOrderMark", {}, kBom + kInflowHeader + "0,450\n14,450\n", {}, kAccepted},
    {"ByteOrderMarkTakesNoColumn",
     {},
     kBom + "tme [d],Municipality_1.Inflow(H2O)\n0,450\n",
     {},
     kRefused,
     {kSeriesName, "tme", 1},
     "the first column must be the time in days, named 'time [d]'; found 'tme [d]'"},
    {"LongCellIsCut",
     {},
     kInflowHeader + "0," + std::string(100000, '4') + "x\n",
     {},
     kRefused,
     {kSeriesName, "0,4", 3},
     "bad row: '" + std::string(64, '4') + "... (100001 bytes)' in column",
     {},
     Layout::kFiles,
     1000},
    {"BinaryCellIsEscaped",
     {},
     kInflowHeader + "0,\x01\x7f\xff\xfe\n",
     {},
     kRefused,
     {kSeriesName, "0,\x01", 3},
     "bad row: '\\x01\\x7f\\xff\\xfe' in column 'Municipality_1.Inflow(H2O)' is not a number"},
    {"DescriptionIsADirectory",
     {},
     {},
     {},
     kRefused,
     {},
     "{dir}/plant.toml: '{dir}/plant.toml' is a directory, not a file",
     "empty",
     Layout::kDescriptionIsDirectory},
    {"SeriesIsADirectory",
     {},
     {},
     {},
     kRefused,
     {kDescription, "file = \"dry-weather-14d.csv\"", 8},
     "'{dir}/dry-weather-14d.csv' is a directory, not a file",
     "empty",
     Layout::kSeriesIsDirectory},
};

// Builds the start of the expected message, for example "plant.toml:LINE:32: ". The line is looked
// up instead of written into the cases, so they hold when lines are added to the default
// description or by an edit.
std::string Position(const Where& where, const std::string& description,
                     const std::string& series) {
  // Without a file the message must carry its own start, as in the case of a description that is a
  // folder, whose text begins with the path.
  if (where.file.empty()) return {};
  // Any name other than the description's is taken as the series, so a case can point at these two
  // texts and no third.
  const std::string& text = where.file == kDescription ? description : series;
  std::string position = where.file + ":" + std::to_string(LineOf(text, where.locate));
  // A column of 0 leaves the column out altogether. That suits messages about a whole row, such as
  // the crossed limits at "1,400", where the position ends after the line.
  if (where.column > 0) position += ":" + std::to_string(where.column);
  return position + ": ";
}

class Corpus : public ::testing::TestWithParam<Case> {};

TEST_P(Corpus, ExitStatusMessageAndPosition) {
  const Case& c = GetParam();
  const fs::path dir = ScratchDir();
  // The edited texts are kept, not just written out, because Position counts lines in them. One
  // edit turns a single `like` line into a full list of concentrations, which moves the lines
  // below it.
  const std::string description = Edited(host::DefaultDescriptionText(), c.edits);
  // An empty `series` means the default text, so it cannot stand for an empty file.
  const std::string series =
      Edited(c.series.empty() ? host::DefaultSeriesText() : c.series, c.series_edits);
  if (c.layout == Layout::kDescriptionIsDirectory) {
    fs::create_directory(dir / kDescription);
  } else {
    WriteFile(dir / kDescription, description);
  }
  // The two layouts are independent: when the description is the folder, the series is still
  // written as a normal file, so a single thing is wrong in each case.
  if (c.layout == Layout::kSeriesIsDirectory) {
    fs::create_directory(dir / kSeriesName);
  } else {
    WriteFile(dir / kSeriesName, series);
  }
  std::string message = c.message;
  // Replaces each "{dir}" in turn, since a message may name the folder twice; 5 is the length of
  // the mark. The search starts over from the front, so the loop ends only because the folder's
  // path does not contain the mark itself.
  for (size_t at; (at = message.find("{dir}")) != std::string::npos;) {
    message.replace(at, 5, dir.string());
  }
  const std::string expected = Position(c.where, description, series) + message;

  const Result check = Nerola("check " + Arg(dir / kDescription));
  EXPECT_EQ(check.status, c.status) << check.output;
  // The expected text may stand anywhere in the output, so a folder before the file name or other
  // messages around it do no harm. A case without position and message gives an empty string,
  // which is found at once: there the exit status is what is tested.
  EXPECT_NE(check.output.find(expected), std::string::npos)
      << "expected: " << expected << "\ngot:\n"
      << check.output;
  if (!c.absent.empty()) {
    EXPECT_EQ(check.output.find(c.absent), std::string::npos) << check.output;
  }
  if (c.max_output > 0) {
    EXPECT_LE(check.output.size(), c.max_output) << check.output;
  }
  // Accepted cases end here and are not simulated. For the refused ones the same text is now
  // expected from `run`, so both commands must check the input alike.
  if (c.status != kRefused) return;

  const fs::path out = dir / "out";
  const Result run = Nerola("run " + Arg(dir / kDescription) + " --quiet --out " + Arg(out) +
                            " --lib-dir " + Arg(LibraryDir()));
  EXPECT_EQ(run.status, kRefused) << run.output;
  // The run is given --quiet, which must not silence the reason for the refusal.
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
  // The folder itself must be absent, not merely empty: the input has to be refused before `run`
  // creates anything.
  EXPECT_FALSE(fs::exists(out)) << "output folder written";
}

// The label becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Corpus, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A first cycle start inside the first cycle shifts the waste timer's
// phases: with it at 0.5 d the first phase (y1 = 6 m3/d) lasts until
// 0.75 d, where from day 0 it would have ended at 0.25 d (y2 = 3 m3/d after).
TEST(CorpusRun, WasteTimerKeepsTheDescribedCycleStart) {
  const fs::path dir = ScratchDir();
  // The default has 6 m3/d in both phases, which would hide the switch between them; with 3 in the
  // second, the flow tells which phase the timer is in. The run starts from the described initial
  // values, not from a steady state.
  WriteFile(dir / kDescription,
            Edited(host::DefaultDescriptionText(),
                   {{"\"WasteTimer.CycleStart\" = 0 ", "\"WasteTimer.CycleStart\" = 0.5 "},
                    {"\"WasteTimer.Output2\" = 6", "\"WasteTimer.Output2\" = 3"},
                    {"start_from_steady_state = true", "start_from_steady_state = false"}}));
  WriteFile(dir / kSeriesName, host::DefaultSeriesText());
  const fs::path out = dir / "out";
  const Result r =
      Nerola("run " + Arg(dir / kDescription) + " --experiment dynamic --days 1 --quiet --out " +
             Arg(out) + " --lib-dir " + Arg(LibraryDir()));
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream csv(ReadFile(out / "dynamic.csv"));
  // Splits at commas and knows no quoting. An empty cell at the very end of a line is dropped,
  // because getline finds nothing left to read there.
  auto cells = [](const std::string& line) {
    std::vector<std::string> all;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) all.push_back(cell);
    return all;
  };
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> header = cells(line);
  // rfind with position 0 tests whether the heading starts with the name, so what follows it, such
  // as a unit, does not matter. If no heading fits, `column` ends at the header's size.
  size_t column = 0;
  while (column < header.size() && header[column].rfind("Waste_1.Q_Inflow", 0) != 0) ++column;
  // Fatal, since `column` indexes each row below and would lie past its end.
  ASSERT_LT(column, header.size()) << line;
  int first_phase = 0, second_phase = 0;
  while (std::getline(csv, line)) {
    const std::vector<std::string> row = cells(line);
    const double time = std::stod(row[0]);
    const double waste = std::stod(row[column]);
    // This window is what proves the shift: a cycle from day 0 would have changed to 3 at 0.25 d,
    // before the window opens, while the described one stays at 6 until 0.75 d. The later window
    // reads 3 either way and shows that the switch does come. Both keep 0.05 d clear of the
    // switch, so rows close to it are not judged.
    if (time > 0.3 && time < 0.7) {
      // Compared exactly: the flow in a phase is the timer's constant output, not a computed value
      // that needs a tolerance.
      EXPECT_EQ(waste, 6) << "first phase at " << row[0];
      ++first_phase;
    } else if (time > 0.8 && time < 0.95) {
      EXPECT_EQ(waste, 3) << "second phase at " << row[0];
      ++second_phase;
    }
  }
  // With no row inside a window the checks in the loop would never run and the test would pass
  // without having looked at the flow, for example if the output interval became too long.
  EXPECT_GT(first_phase, 0);
  EXPECT_GT(second_phase, 0);
}

}  // namespace
}  // namespace nerola::testing
