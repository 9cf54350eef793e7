// The program as a user meets it: exit status 2 and nothing written for a
// bad description, 1 when the libraries are missing, 0 and the pinned files
// for a run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/common/csv_cells.h"
#include "host/description/description.h"
#include "tests/host/program.h"
#include "tests/host/test_support.h"

namespace nerola::testing {
namespace {

using Result = ProgramResult;
std::string Quoted(const fs::path& p) { return ShellArg(p); }

// The default description with `from` replaced by `to` (which must occur).
std::string DefaultWith(const std::string& from, const std::string& to) {
  std::string text = host::DefaultDescriptionText();
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct BadDescription {
  const char* label;
  const char* from;  // replaced in the default description
  const char* to;
  const char* series_from;  // replaced in the default series; empty: unchanged
  const char* series_to;
  const char* expected;  // part of the message
};

class BadDescriptions : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptions, ExitWithStatusTwoAndWriteNothing) {
  const BadDescription& c = GetParam();
  const fs::path dir = ScratchDir();
  WriteFile(dir / "plant.toml", DefaultWith(c.from, c.to));
  std::string series = host::DefaultSeriesText();
  if (*c.series_from != '\0') {
    const size_t at = series.find(c.series_from);
    ASSERT_NE(at, std::string::npos);
    series.replace(at, std::string(c.series_from).size(), c.series_to);
  }
  WriteFile(dir / "dry-weather-14d.csv", series);
  const fs::path out = dir / "out";
  const Result r = Nerola("run " + Quoted(dir / "plant.toml") + " --out " + Quoted(out) +
                          " --lib-dir " + Quoted(LibraryDir()));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out)) << "output folder written";
  const Result check = Nerola("check " + Quoted(dir / "plant.toml"));
  EXPECT_EQ(check.status, 2) << check.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescriptions,
    ::testing::Values(BadDescription{"UnknownName", "\nmu_H = 6", "\nmu_HH = 6", "", "", "mu_HH"},
                      BadDescription{"NegativeVolume", "\"AnaerobicTank.Vol\" = 40",
                                     "\"AnaerobicTank.Vol\" = -40", "", "", "AnaerobicTank.Vol"},
                      BadDescription{"BadSeriesCell", "", "", "472.6109082918401", "4x2",
                                     "dry-weather-14d.csv"},
                      BadDescription{"UnknownOutputVariable", "\"Permeate_1.COD\",",
                                     "\"Permeate_1.CODD\",", "", "", "Permeate_1.CODD"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Cli, MissingDescriptionFileIsADescriptionError) {
  const fs::path out = ScratchDir() / "out";
  const Result r = Nerola("run /no/such/plant.toml --out " + Quoted(out));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("/no/such/plant.toml"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out));
}

// A file that is there but cannot be reached says why, not "no such file".
TEST(Cli, ADescriptionBehindASymbolicLinkLoopSaysSo) {
  const fs::path dir = ScratchDir();
  fs::create_symlink(dir / "plant.toml", dir / "plant.toml");
  const Result r = Nerola("check " + Quoted(dir / "plant.toml"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("Too many levels of symbolic links"), std::string::npos) << r.output;
}

TEST(Cli, MissingLibrariesFailTheRunAndWriteNothing) {
  const fs::path out = ScratchDir() / "out";
  const Result r = Nerola("run --out " + Quoted(out) + " --lib-dir /no/such/lib");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("/no/such/lib/_Nerola3_.so: library file not found"), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(out));
}

// The default description on the recording plant: quick, and every file of
// a run is there in its pinned form.
TEST(Cli, RunWritesTheResultFiles) {
  const fs::path out = ScratchDir() / "out";
  const Result r = Nerola("run --experiment dynamic --days 0.5 --quiet --out " + Quoted(out) +
                          " --lib-dir " + Quoted(FixtureDir("recording")));
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream csv(ReadFile(out / "dynamic.csv"));
  std::string header;
  std::getline(csv, header);
  EXPECT_EQ(header.rfind("time [d],Municipality_1.Inflow(H2O) [m3/d],", 0), 0u) << header;
  EXPECT_FALSE(fs::exists(out / "steady.csv"));
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(out / "summary.json"));
  EXPECT_EQ(summary["description"], "default");
  EXPECT_EQ(summary["complete"], true);
  const auto& dynamic = summary["experiments"]["dynamic"];
  EXPECT_EQ(dynamic["end_day"], 0.5);
  for (const char* key : {"steps", "rhs_evals", "jac_evals", "wall_seconds"}) {
    EXPECT_TRUE(dynamic["stats"].contains(key)) << key;
  }
  for (const char* name : {"Permeate_1.COD", "Permeate_1.TN", "MLSS_Aerob", "totalSRT",
                           "AeratedTank_HRT", "EnergyPerVolume"}) {
    EXPECT_TRUE(dynamic["averages"].contains(name)) << name;
  }
  EXPECT_TRUE(dynamic.contains("balances"));
  // The run builds its report from the results in memory; rebuilt from the
  // files it wrote, the page is the same but for the time it was made.
  const auto without_time = [](std::string page) {
    const std::string key = "\"generated\":\"";
    const size_t start = page.find(key);
    const size_t end = start == std::string::npos ? start : page.find('"', start + key.size());
    if (end != std::string::npos) page.erase(start, end - start);
    return page;
  };
  const std::string from_run = without_time(ReadFile(out / "report.html"));
  ASSERT_FALSE(from_run.empty());
  const Result rebuilt = Nerola("report " + Quoted(out));
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
  EXPECT_TRUE(from_run == without_time(ReadFile(out / "report.html")))
      << "the report of the run differs from the one rebuilt from its files";
}

// The rain and storm examples: `nerola influent` writes the series and the
// description that runs it, and the plant runs it, judged by its permit.
TEST(Cli, RainAndStormExamplesRun) {
  for (const char* scenario : {"rain", "storm"}) {
    SCOPED_TRACE(scenario);
    const fs::path dir = ScratchDir() / scenario;
    const fs::path examples = NEROLA_EXAMPLES_DIR;
    const Result written =
        Nerola("influent " + Quoted(examples / (std::string(scenario) + ".toml")) + " --out " +
               Quoted(dir / "series.csv") + " --description-out " + Quoted(dir / "plant.toml"));
    ASSERT_EQ(written.status, 0) << written.output;
    EXPECT_NE(ReadFile(dir / "plant.toml").find("file = 'series.csv'"), std::string::npos);
    const Result run = Nerola("run " + Quoted(dir / "plant.toml") +
                              " --experiment dynamic --quiet --out " + Quoted(dir / "out"));
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json summary = nlohmann::json::parse(ReadFile(dir / "out" / "summary.json"));
    const auto& dynamic = summary["experiments"]["dynamic"];
    EXPECT_TRUE(dynamic["permit"]["limits"]["NH4-N.p95"]["value"].is_number());
    EXPECT_TRUE(dynamic["indices"]["EQI"]["value"].is_number());
  }
  // Without --out the series goes to standard output.
  const Result printed = Nerola("influent " + Quoted(fs::path(NEROLA_EXAMPLES_DIR) / "rain.toml"));
  EXPECT_EQ(printed.output.rfind("time [d],Municipality_1.Inflow(H2O) [m3/d],", 0), 0u);
}

// The default plant with its level control off and a permeate demand above
// the net inflow, and its protection as `protection` says.
std::string DemandsAboveInflow(bool protection) {
  std::string text = DefaultWith("\"AeratedTank.J1\" = 0.4111", "\"AeratedTank.J1\" = 0.5");
  for (const std::string section : {"[level_control]", "[protection]"}) {
    const std::string from = section + "\nenabled = true";
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    const bool on = section == "[protection]" && protection;
    if (at != std::string::npos)
      text.replace(at, from.size(), section + "\nenabled = " + (on ? "true" : "false"));
  }
  return text;
}

// Without protection the demands drain the aerated tank to V_Min; the run
// must stop there with words a user can act on, not crawl.
// --stats is asked for by name: --quiet silences everything else, not it.
TEST(Cli, StatisticsArePrintedWithQuiet) {
  const fs::path out = ScratchDir() / "out";
  const Result r = Nerola("run --experiment dynamic --days 0.5 --quiet --stats --out " +
                          Quoted(out) + " --lib-dir " + Quoted(FixtureDir("recording")));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("dynamic integrator statistics:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("results in"), std::string::npos) << r.output;
}

TEST(Cli, DrainedAeratedTankStopsTheRunWithAdvice) {
  const fs::path dir = ScratchDir();
  WriteFile(dir / "plant.toml", DemandsAboveInflow(false));
  WriteFile(dir / "dry-weather-14d.csv", host::DefaultSeriesText());
  const fs::path out = dir / "out";
  const Result r = Nerola("run " + Quoted(dir / "plant.toml") + " --experiment steady --out " +
                          Quoted(out) + " --lib-dir " + Quoted(LibraryDir()));
  EXPECT_EQ(r.status, 1) << r.output;
  for (const char* words :
       {"minimum volume", "permeate demand 540 m3/d", "must follow the net inflow"}) {
    EXPECT_NE(r.output.find(words), std::string::npos) << words << "\n" << r.output;
  }
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(out / "summary.json"));
  EXPECT_EQ(summary["complete"], false);
  EXPECT_EQ(summary["experiments"]["steady"]["complete"], false);
  EXPECT_NE(ReadFile(out / "steady.csv").find("\n0,"), std::string::npos);
}

// With protection the same demands are cut at V_Min: both experiments run to
// the end above V_Min, and the summary and the command line say for how long
// and how much was cut.
TEST(Cli, ProtectionHoldsTheAeratedTankAtVMinAndSaysSo) {
  const fs::path dir = ScratchDir();
  WriteFile(dir / "plant.toml", DemandsAboveInflow(true));
  WriteFile(dir / "dry-weather-14d.csv", host::DefaultSeriesText());
  const fs::path out = dir / "out";
  const Result r = Nerola("run " + Quoted(dir / "plant.toml") + " --days 2 --out " + Quoted(out) +
                          " --lib-dir " + Quoted(LibraryDir()));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("low-level protection held the aerated tank at V_Min"), std::string::npos)
      << r.output;
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(out / "summary.json"));
  for (const char* key : {"steady", "dynamic"}) {
    const nlohmann::json& e = summary["experiments"][key];
    EXPECT_EQ(e["complete"], true) << key;
    const nlohmann::json& p = e["operation"]["protection"];
    EXPECT_GT(p["days_at_V_Min"].get<double>(), 0.5) << key;
    EXPECT_LE(p["days_at_V_Min"].get<double>(), e["end_day"].get<double>()) << key;
    EXPECT_GT(p["permeate_not_delivered"].get<double>(), 0) << key;
    EXPECT_GT(p["sludge_withdrawal_cut"].get<double>(), 0) << key;
  }
  // The volume column of the table never reaches V_Min (76 m3).
  std::istringstream rows(ReadFile(out / "dynamic.csv"));
  std::string line;
  std::getline(rows, line);
  std::vector<host::CsvCell> cells;
  host::SplitCsvLine(line, cells);
  std::size_t column = cells.size();
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (cells[k].text.rfind("AeratedTank.V [", 0) == 0) column = k;
  }
  ASSERT_LT(column, cells.size()) << line;
  while (std::getline(rows, line)) {
    host::SplitCsvLine(line, cells);
    EXPECT_GT(std::stod(cells.at(column).text), 76.0) << line;
  }
}

// Tables that would fill a disk are refused before anything is written.
TEST(Cli, TooManyOutputRowsAreRefusedBeforeTheRun) {
  const fs::path dir = ScratchDir();
  WriteFile(dir / "plant.toml", DefaultWith("interval = 0.041666666666666664", "interval = 1e-5"));
  WriteFile(dir / "dry-weather-14d.csv", host::DefaultSeriesText());
  const fs::path out = dir / "out";
  const Result r = Nerola("run " + Quoted(dir / "plant.toml") + " --out " + Quoted(out) +
                          " --lib-dir " + Quoted(LibraryDir()));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("more than limits.max_output_rows = 500000"), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(out));
  // check refuses what run refuses before it runs, at the interval's place.
  const Result checked = Nerola("check " + Quoted(dir / "plant.toml"));
  EXPECT_EQ(checked.status, 2) << checked.output;
  const std::string text = ReadFile(dir / "plant.toml");
  const auto line = std::count(text.begin(), text.begin() + text.find("interval = 1e-5"), '\n') + 1;
  EXPECT_NE(checked.output.find("plant.toml:" + std::to_string(line) +
                                ":12: an output interval of 1e-05 d over the Steady State's"),
            std::string::npos)
      << checked.output;
}

// --days is read as the description reads [dynamic] days, with its words:
// refused with exit status 2 and nothing written, never ignored.
TEST(Cli, DaysAreReadAsTheDescriptionReadsThem) {
  const struct {
    std::string days;
    const char* message;
  } cases[] = {
      {"nan", "'--days' is not a finite number"},
      {"-inf", "'--days' is not a finite number"},
      {"1e-200", "'--days' = 1e-200: must be >= 1e-06 d (the length of a run)"},
      {"0", "'--days' = 0: must be >= 1e-06 d"},
      {"abc", "'--days' must be a number of days, not 'abc'"},
      {"3 # comment", "'--days' must be a number of days, not '3 # comment'"},
      {"1" + std::string(309, '0'), "'--days' must be a number of days, not '1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    const fs::path out = ScratchDir() / "out";
    const Result r = Nerola("run --experiment dynamic --days '" + c.days + "' --out " +
                            Quoted(out) + " --lib-dir " + Quoted(LibraryDir()));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The user's text is cut in the message.
    EXPECT_LT(r.output.size(), 200u) << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

// The steady-state test sees the plant's time scale, not the waste cycle's:
// the default plant with its wasting cut into 0.01 d cycles (the same flow)
// is steady on the same day, with the same effluent.
TEST(Cli, SteadyStateDoesNotDependOnHowTheWastingIsCutIntoCycles) {
  const fs::path dir = ScratchDir();
  WriteFile(dir / "dry-weather-14d.csv", host::DefaultSeriesText());
  std::string text =
      DefaultWith("\"WasteTimer.Duration1\" = 0.25 ", "\"WasteTimer.Duration1\" = 0.0025 ");
  const std::string d2 = "\"WasteTimer.Duration2\" = 0.75 ";
  text.replace(text.find(d2), d2.size(), "\"WasteTimer.Duration2\" = 0.0075 ");
  WriteFile(dir / "short.toml", text);
  WriteFile(dir / "default.toml", host::DefaultDescriptionText());
  nlohmann::json steady[2];
  int k = 0;
  for (const char* name : {"default", "short"}) {
    const fs::path out = dir / name;
    const Result r = Nerola("run " + Quoted(dir / (std::string(name) + ".toml")) +
                            " --experiment steady --quiet --out " + Quoted(out) + " --lib-dir " +
                            Quoted(LibraryDir()));
    ASSERT_EQ(r.status, 0) << r.output;
    steady[k++] = nlohmann::json::parse(ReadFile(out / "summary.json"))["experiments"]["steady"];
  }
  // The same day, but for the rounding of a hundred cycle lengths a day.
  EXPECT_NEAR(steady[0]["end_day"].get<double>(), steady[1]["end_day"].get<double>(), 1e-9);
  const double tp_default = steady[0]["averages"]["Permeate_1.TP"]["value"];
  const double tp_short = steady[1]["averages"]["Permeate_1.TP"]["value"];
  EXPECT_NEAR(tp_short, tp_default, 1e-3 * tp_default);
}

// Ctrl-C: the run stops as a failed one, with its summary and whole rows,
// and the status a shell expects.
TEST(Cli, InterruptWritesTheResultsAndExitsWithTheSignalsStatus) {
  const fs::path dir = ScratchDir();
  const fs::path out = dir / "out";
  // Short steps make the run last long enough to be interrupted.
  WriteFile(dir / "plant.toml", DefaultWith("max_step = 0 ", "max_step = 1e-4 "));
  WriteFile(dir / "dry-weather-14d.csv", host::DefaultSeriesText());
  const std::string command = std::string("'") + NEROLA_HOST_EXE + "' run " +
                              Quoted(dir / "plant.toml") + " --quiet --out " + Quoted(out) +
                              " --lib-dir " + Quoted(LibraryDir()) + " & pid=$!; while [ ! -s " +
                              Quoted(out / "steady.csv") +
                              " ]; do sleep 0.01; done; kill -INT $pid; wait $pid";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(out / "summary.json"));
  EXPECT_EQ(summary["complete"], false);
  const std::string message = summary["experiments"]["steady"]["message"];
  EXPECT_NE(message.find("interrupted by SIGINT"), std::string::npos) << message;
  EXPECT_EQ(summary["experiments"]["dynamic"]["message"], "not run: the run was interrupted");
  const std::string csv = ReadFile(out / "steady.csv");
  EXPECT_EQ(csv.back(), '\n');
}

TEST(Cli, DescribeListsSlotsByPattern) {
  const Result r = Nerola("describe AeratedTank.V_Min");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Params[1204]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Params[93]"), std::string::npos) << r.output;
}

TEST(Cli, DescribeListsTheDesignNamesWithTheirMembers) {
  const Result r = Nerola("describe Temperature");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("design name     [0, 50]  the temperature of all three tanks (sets "
                          "AnaerobicTank.T_Kernel, AnoxicTank.T_Kernel, AeratedTank.T_Kernel)"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace nerola::testing
