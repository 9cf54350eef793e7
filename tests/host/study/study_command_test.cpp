// Studies of the plant through the command and the program: a bad study
// file is exit status 2 with its position and nothing written; a failing
// sample is a row and the study goes on; a study killed halfway and resumed
// gives the rows of an uninterrupted one; an MPI job gives the local
// workers' results sample for sample.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "host/app/commands.h"
#include "host/common/csv_cells.h"
#include "tests/host/study/study_test_support.h"

namespace nerola::testing {
namespace {

const std::string kDescription = std::string(NEROLA_EXAMPLES_DIR) + "/nerola3.toml";

fs::path WriteStudy(const fs::path& dir, const std::string& text) {
  std::ofstream(dir / "study.toml") << text;
  return dir / "study.toml";
}

int Study(const fs::path& file, const fs::path& out_dir, std::string& err, int workers = 2,
          bool resume = false) {
  host::StudyCommandOptions options;
  options.study = file.string();
  options.out_dir = out_dir.string();
  options.lib_dir = LibraryDir().string();
  options.workers = workers;
  options.resume = resume;
  options.quiet = true;
  std::ostringstream out, errors;
  const int status = host::CommandStudy(options, out, errors);
  err = errors.str();
  return status;
}

// study.csv's rows by sample, without the run time (the last cell).
std::map<std::string, std::string> RowsBySample(const fs::path& file) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(ReadText(file));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::string sample = line.substr(0, line.find(','));
    EXPECT_EQ(rows.count(sample), 0u) << "sample " << sample << " twice";
    rows[sample] = line.substr(0, line.rfind(','));
  }
  return rows;
}

std::string Head(const std::string& method_lines, const std::string& experiments = "steady") {
  return "[study]\ndescription = \"" + kDescription + "\"\nexperiments = \"" + experiments +
         "\"\n" + method_lines + "\n";
}

constexpr char kSetPoint[] =
    "[[factor]]\nname = \"OxygenController.SetPoint\"\nmin = 1.5\nmax = 2.5\n";
constexpr char kOutputs[] =
    "[[output]]\nname = \"steady.Permeate_1.TN\"\nmax = 10\n"
    "[[output]]\nname = \"steady.balance.N.error_percent\"\n";

struct BadCase {
  const char* name;
  std::string text;
  const char* message;  // with the position of the problem
};

class BadStudyFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStudyFile, IsExitStatusTwoWithItsPositionAndNothingWritten) {
  const BadCase& c = GetParam();
  const fs::path dir = ScratchDir();
  std::string err;
  EXPECT_EQ(Study(WriteStudy(dir, c.text), dir / "out", err), host::kExitDescriptionError);
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStudyFile,
    ::testing::Values(
        BadCase{
            "UnknownFactor",
            Head("method = \"lhs\"\nsamples = 4") +
                "[[factor]]\nname = \"mu_AUTT\"\nmin = 0.5\nmax = 1\n" + kOutputs,
            "study.toml:6:1: factor 'mu_AUTT': unknown name 'mu_AUTT' (did you mean 'mu_AUT'?)"},
        // Every sample is read as a description: a volume below 0 is refused
        // there, and the message points at the factor.
        BadCase{"RangeTheDescriptionRefuses",
                Head("method = \"lhs\"\nsamples = 4") +
                    "[[factor]]\nname = \"AnoxicTank.Vol\"\nmin = -10\nmax = 40\n" + kOutputs,
                "study.toml:6:1: the description does not accept the sample"},
        BadCase{"UnknownOutput",
                Head("method = \"lhs\"\nsamples = 4") + kSetPoint +
                    "[[output]]\nname = \"steady.Permeate_1.TNN\"\n",
                "study.toml:10:1: output 'steady.Permeate_1.TNN' is no quantity"},
        BadCase{"UnknownPermitLimit",
                Head("method = \"lhs\"\nsamples = 4") + kSetPoint +
                    "[[output]]\nname = \"steady.permit.NH4-N.p90\"\n",
                "study.toml:10:1: output 'steady.permit.NH4-N.p90' is no quantity of the summary "
                "(<experiment>.<average>, <experiment>.balance.<water|COD|N|P>.<term>, "
                "<experiment>.turnover.<term>, <experiment>.index.<index>, "
                "<experiment>.permit.<limit>[.<violation_percent|violations|"
                "longest_violation_hours>]; experiments run: steady) (did you mean "
                "'steady.permit.NH4-N.p95'?)"},
        BadCase{"OutputOfAnExperimentNotRun",
                Head("method = \"lhs\"\nsamples = 4") + kSetPoint +
                    "[[output]]\nname = \"dynamic.Permeate_1.TN\"\n",
                "study.toml:10:1: output 'dynamic.Permeate_1.TN'"},
        BadCase{"UnknownDistribution",
                Head("method = \"lhs\"\nsamples = 4") +
                    "[[factor]]\nname = \"mu_AUT\"\ndistribution = \"gaussian\"\n" + kOutputs,
                "study.toml:8:16: unknown distribution 'gaussian'"},
        BadCase{"MorrisOverAnUnboundedRange",
                Head("method = \"morris\"\nsamples = 4") +
                    "[[factor]]\nname = \"mu_AUT\"\ndistribution = \"normal\"\nmean = 1\nsd = "
                    "0.1\n" +
                    kOutputs,
                "study.toml:6:1: factor 'mu_AUT': morris steps across the whole range"},
        BadCase{"MissingSamples", Head("method = \"sobol\"") + kSetPoint + kOutputs,
                "study.toml:1:1: method \"sobol\" needs 'samples'"},
        BadCase{"SyntaxError", "[study\nmethod = 1\n", "study.toml:1:"},
        // Refused from the numbers alone, before a sample is drawn.
        BadCase{"TooManyRuns",
                Head("method = \"lhs\"\nsamples = 2000000000") + kSetPoint + kOutputs,
                "study.toml:5:11: 'samples' gives 2000000000 runs of the lhs method, more than "
                "the 1000000 a study may have"},
        BadCase{"TooLargeAGrid",
                Head("method = \"grid\"\nlevels = 1000") + kSetPoint +
                    "[[factor]]\nname = \"mu_AUT\"\nmin = 0.8\nmax = 1.2\n" +
                    "[[factor]]\nname = \"mu_H\"\nmin = 5\nmax = 6\n" + kOutputs,
                "study.toml:5:10: 'levels' gives 1000000000 runs of the grid method"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A count that is no whole number >= 2 is one problem, not also a missing one.
TEST(StudyFile, ABadSampleCountIsReportedOnce) {
  for (const char* samples : {"0", "1", "-5", "4.5"}) {
    const fs::path dir = ScratchDir();
    std::string err;
    EXPECT_EQ(Study(WriteStudy(dir, Head(std::string("method = \"lhs\"\nsamples = ") + samples) +
                                        kSetPoint + kOutputs),
                    dir / "out", err),
              host::kExitDescriptionError);
    EXPECT_EQ(err, "nerola: " + (dir / "study.toml").string() +
                       ":5:11: 'samples' must be a whole number >= 2\n")
        << samples;
  }
}

// The default plant without level control and protection, beside its series.
std::string UnprotectedPlant(const fs::path& dir) {
  std::string text = ReadText(kDescription);
  for (const std::string section : {"[level_control]", "[protection]"}) {
    const size_t at = text.find(section + "\nenabled = true");
    EXPECT_NE(at, std::string::npos) << section;
    if (at != std::string::npos) text.replace(at + section.size() + 11, 4, "false");
  }
  std::ofstream(dir / "plant.toml") << text;
  std::ofstream(dir / "dry-weather-14d.csv")
      << ReadText(std::string(NEROLA_EXAMPLES_DIR) + "/dry-weather-14d.csv");
  return (dir / "plant.toml").string();
}

// Without level control and protection the membrane flux J1 = 0.5 drains the
// aerated tank: that sample fails with the plant's reason, the others
// complete, and the analysis says so.
TEST(StudyOfThePlant, AFailingSampleIsARowAndTheStudyGoesOn) {
  const fs::path dir = ScratchDir();
  std::string err;
  std::string head = Head("method = \"grid\"");
  head.replace(head.find(kDescription), kDescription.size(), UnprotectedPlant(dir));
  ASSERT_EQ(Study(WriteStudy(dir, head +
                                      "[[factor]]\nname = \"AeratedTank.J1\"\nlevels = [0.4111, "
                                      "0.5]\n" +
                                      kOutputs),
                  dir / "out", err),
            host::kExitSuccess)
      << err;
  const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "out/study.json"));
  EXPECT_EQ(j["runs"]["ok"], 1);
  EXPECT_EQ(j["runs"]["failed"], 1);
  EXPECT_EQ(j["failures"][0]["sample"], 1);
  EXPECT_NE(j["failures"][0]["message"].get<std::string>().find("minimum volume"),
            std::string::npos);
  EXPECT_EQ(j["distribution"][0]["n"], 1);
  const auto rows = RowsBySample(dir / "out/study.csv");
  EXPECT_NE(rows.at("1").find(",failed,"), std::string::npos);
  EXPECT_NE(rows.at("0").find(",ok,"), std::string::npos);
}

// A controller's values are factors by the controller's name: each sample
// runs with its set point, and the outputs of the operation are quantities.
TEST(StudyOfThePlant, ControllerValuesAreFactors) {
  const fs::path dir = ScratchDir();
  std::ofstream(dir / "plant.toml")
      << ReadText(kDescription)
      << "\n[[controller]]\nname = \"ammonia\"\nkind = \"pi\"\nmeasure = "
         "\"AeratedTank.C(S_NH)\"\noutput = \"OxygenController.SetPoint\"\nset_point = 1\n"
         "gain = -1\nintegral_time = 0.1\nmin_output = 0.5\nmax_output = 3\n";
  std::ofstream(dir / "dry-weather-14d.csv")
      << ReadText(std::string(NEROLA_EXAMPLES_DIR) + "/dry-weather-14d.csv");
  std::string head = Head("method = \"grid\"");
  head.replace(head.find(kDescription), kDescription.size(), (dir / "plant.toml").string());
  std::string err;
  ASSERT_EQ(
      Study(WriteStudy(dir, head + "[[factor]]\nname = \"controller.ammonia.set_point\"\n"
                                   "levels = [0.5, 2]\n"
                                   "[[output]]\nname = \"steady.Permeate_1.C(S_NH)\"\n"
                                   "[[output]]\nname = \"steady.protection.days_at_V_Min\"\n"),
            dir / "out", err),
      host::kExitSuccess)
      << err;
  const auto rows = RowsBySample(dir / "out/study.csv");
  ASSERT_EQ(rows.size(), 2u);
  std::vector<host::CsvCell> low, high;
  host::SplitCsvLine(rows.at("0"), low);
  host::SplitCsvLine(rows.at("1"), high);
  // sample, set point, NH4-N, days at V_Min, status: more ammonium allowed, more in the effluent.
  EXPECT_GT(std::stod(high[2].text), std::stod(low[2].text));
  EXPECT_EQ(std::stod(low[3].text), 0.0);
  EXPECT_EQ(low[4].text, "ok");
}

// A study of a description on the default plant gives the rows of the same
// study of the full file: design names set their members in either, and a
// value the short file does not write is written for it.
TEST(StudyOfThePlant, ADescriptionOnABaseGivesTheRowsOfTheFullFile) {
  const fs::path dir = ScratchDir();
  std::ofstream(dir / "short.toml") << "base = \"default\"\n[dynamic]\ndays = 14\n";
  const std::string factors =
      "method = \"grid\"\n[[factor]]\nname = \"Temperature\"\nlevels = [12, 18]\n"
      "[[factor]]\nname = \"AeratedTank.Volume\"\nlevels = [85, 90]\n" +
      std::string(kOutputs);
  std::string text = Head(factors);
  const std::string full_study = text;
  text.replace(text.find(kDescription), kDescription.size(), (dir / "short.toml").string());
  std::string err;
  ASSERT_EQ(Study(WriteStudy(dir, text), dir / "short", err), host::kExitSuccess) << err;
  ASSERT_EQ(Study(WriteStudy(dir, full_study), dir / "full", err), host::kExitSuccess) << err;
  const auto rows = RowsBySample(dir / "short/study.csv");
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows, RowsBySample(dir / "full/study.csv"));
  EXPECT_NE(rows.at("3").find(",ok,"), std::string::npos) << rows.at("3");
}

// Every budget of [limits] holds for each run of a study as for `nerola
// run` (a study once let a run past the wall time that `nerola run` stops).
struct LimitCase {
  const char* name;
  const char* limit;
  const char* message;
};

class StudyRunLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(StudyRunLimits, StopEachRunAsNerolaRunDoes) {
  const LimitCase& c = GetParam();
  const fs::path dir = ScratchDir();
  const fs::path examples = fs::path(kDescription).parent_path();
  fs::copy_file(examples / "dry-weather-14d.csv", dir / "dry-weather-14d.csv");
  std::ofstream(dir / "plant.toml") << ReadText(kDescription) << "\n[limits]\n" << c.limit << "\n";
  std::string err;
  ASSERT_EQ(Study(WriteStudy(dir,
                             "[study]\ndescription = \"plant.toml\"\nexperiments = "
                             "\"steady\"\nmethod = \"grid\"\n" +
                                 std::string(kSetPoint) + kOutputs),
                  dir / "out", err),
            host::kExitSuccess)
      << err;
  const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "out/study.json"));
  EXPECT_EQ(j["runs"]["failed"], 3);
  for (const auto& f : j["failures"]) {
    EXPECT_NE(f["message"].get<std::string>().find(c.message), std::string::npos) << f.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, StudyRunLimits,
    ::testing::Values(LimitCase{"WallTime", "max_wall_seconds = 0.001",
                                "longer than limits.max_wall_seconds = 0.001 s"},
                      LimitCase{"OutputRows", "max_output_rows = 10",
                                "more than limits.max_output_rows = 10"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

const std::string kResumableStudy =
    Head("method = \"lhs\"\nsamples = 12\nseed = 4\ndays = 1", "both") + kSetPoint +
    "[[factor]]\nname = \"mu_AUT\"\nmin = 0.8\nmax = 1.2\n" + kOutputs +
    "[[output]]\nname = \"dynamic.totalSRT\"\n"
    // The permit's figures and the indices are outputs too.
    "[[output]]\nname = \"dynamic.permit.NH4-N.p95\"\n"
    "[[output]]\nname = \"dynamic.permit.NH4-N.p95.violation_percent\"\n"
    "[[output]]\nname = \"dynamic.index.EQI\"\n";

size_t Lines(const fs::path& file) {
  const std::string text = ReadText(file);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The program in a process group of its own, killed with its workers once
// study.csv holds a few rows; then resumed.
TEST(StudyOfThePlant, KilledHalfwayAndResumedGivesTheUninterruptedRows) {
  const fs::path dir = ScratchDir();
  const fs::path file = WriteStudy(dir, kResumableStudy);
  std::string err;
  ASSERT_EQ(Study(file, dir / "whole", err), 0) << err;

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    execl(NEROLA_HOST_EXE, NEROLA_HOST_EXE, "study", file.c_str(), "--out", (dir / "cut").c_str(),
          "--workers", "2", "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  const fs::path csv = dir / "cut/study.csv";
  while (!fs::exists(csv) || Lines(csv) < 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const size_t finished = Lines(csv) - 1;
  ASSERT_LT(finished, 12u) << "the study ended before it was killed";

  ASSERT_EQ(Study(file, dir / "cut", err, 3, true), 0) << err;
  EXPECT_EQ(RowsBySample(csv), RowsBySample(dir / "whole/study.csv"));
  const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "cut/study.json"));
  EXPECT_EQ(j["timing"]["runs"].get<size_t>(), 12 - finished);
}

// Every settings section of a description is <section>.<key> to a factor,
// [limits] too, though the default plant does not write it.
TEST(StudyOfThePlant, AFactorMayVaryALimit) {
  const fs::path dir = ScratchDir();
  std::string err;
  ASSERT_EQ(Study(WriteStudy(dir, Head("method = \"grid\"") +
                                      "[[factor]]\nname = \"limits.max_wall_seconds\"\nlevels = "
                                      "[600, 700]\n" +
                                      kOutputs),
                  dir / "out", err),
            host::kExitSuccess)
      << err;
  const auto rows = RowsBySample(dir / "out/study.csv");
  EXPECT_NE(rows.at("1").find("700,"), std::string::npos) << rows.at("1");
  EXPECT_NE(rows.at("1").find(",ok,"), std::string::npos) << rows.at("1");
}

// A row repeated (two studies appending to one file) is refused on resume,
// naming the sample and both lines, rather than counted twice.
TEST(StudyOfThePlant, ResumeRefusesASampleWithTwoRows) {
  const fs::path dir = ScratchDir();
  const fs::path file = WriteStudy(
      dir, Head("method = \"grid\"") +
               "[[factor]]\nname = \"OxygenController.SetPoint\"\nlevels = [1.5, 2]\n" + kOutputs);
  std::string err;
  ASSERT_EQ(Study(file, dir / "out", err), 0) << err;
  const fs::path csv = dir / "out/study.csv";
  std::string text = ReadText(csv);
  const std::string last_row = text.substr(text.rfind('\n', text.size() - 2) + 1);
  std::ofstream(csv, std::ios::app) << last_row;
  EXPECT_EQ(Study(file, dir / "out", err, 2, true), host::kExitDescriptionError);
  const std::string sample = last_row.substr(0, last_row.find(','));
  EXPECT_NE(err.find("study.csv:4: sample " + sample + " has a row already (line 3)"),
            std::string::npos)
      << err;
}

// Ctrl-C: the study stops, keeps what finished (exit status 1) and resumes.
TEST(StudyOfThePlant, InterruptedStopsCleanly) {
  const fs::path dir = ScratchDir();
  const fs::path file = WriteStudy(dir, kResumableStudy);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(NEROLA_HOST_EXE, NEROLA_HOST_EXE, "study", file.c_str(), "--out", (dir / "out").c_str(),
          "--workers", "2", "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  const fs::path csv = dir / "out/study.csv";
  while (!fs::exists(csv) || Lines(csv) < 3)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the study finished before the interrupt";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "out/study.json"));
  EXPECT_FALSE(j["runs"]["complete"].get<bool>());
  std::string err;
  EXPECT_EQ(Study(file, dir / "out", err, 2, true), 0) << err;
  EXPECT_EQ(RowsBySample(csv).size(), 12u);
}

// The program without its MPI module beside it, started as a rank of an MPI
// job (the environment mpirun gives): it refuses with the package to install.
TEST(StudyOfThePlant, MissingMpiModuleNamesThePackage) {
  const fs::path dir = ScratchDir();
  const fs::path file = WriteStudy(dir, kResumableStudy);
  fs::create_directories(dir / "bin");
  fs::copy_file(NEROLA_HOST_EXE, dir / "bin/nerola");
  const std::string command = "OMPI_COMM_WORLD_SIZE=2 " + (dir / "bin/nerola").string() +
                              " study " + file.string() + " --quiet --out " +
                              (dir / "out").string() + " > " + (dir / "err.log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = ReadText(dir / "err.log");
  EXPECT_NE(err.find("MPI module"), std::string::npos) << err;
  EXPECT_NE(err.find("libopenmpi-dev"), std::string::npos) << err;
}

#ifdef NEROLA_HAVE_MPI_MODULE
TEST(StudyOfThePlant, MpiRanksGiveTheLocalWorkersResults) {
  const fs::path dir = ScratchDir();
  const fs::path file = WriteStudy(dir, kResumableStudy);
  std::string err;
  ASSERT_EQ(Study(file, dir / "local", err, 3), 0) << err;
  const std::string command =
      std::string("mpirun ") + (geteuid() == 0 ? "--allow-run-as-root " : "") +
      "-n 4 --oversubscribe " + NEROLA_HOST_EXE + " study " + file.string() + " --quiet --out " +
      (dir / "mpi").string() + " > " + (dir / "mpi.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(dir / "mpi.log");
  const auto local = RowsBySample(dir / "local/study.csv");
  EXPECT_EQ(local.size(), 12u);
  EXPECT_EQ(RowsBySample(dir / "mpi/study.csv"), local);
  const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "mpi/study.json"));
  EXPECT_EQ(j["timing"]["workers"], 3);
}
#endif

// A rank of an MPI job cannot be ended alone: it runs each sample in a child
// process that it ends at the time limit, so the rows are those of local
// workers, every run a timeout.
TEST(StudyOfThePlant, MpiRanksEndRunsBeyondTheTimeLimit) {
  const fs::path dir = ScratchDir();
  const fs::path file = WriteStudy(
      dir,
      Head("method = \"lhs\"\nsamples = 6\nseed = 4\ndays = 1\nmax_run_seconds = 0.001", "both") +
          kSetPoint + kOutputs);
  std::string err;
  ASSERT_EQ(Study(file, dir / "local", err, 3), 0) << err;
  const std::string command =
      std::string("mpirun ") + (geteuid() == 0 ? "--allow-run-as-root " : "") +
      "-n 3 --oversubscribe " + NEROLA_HOST_EXE + " study " + file.string() + " --quiet --out " +
      (dir / "mpi").string() + " > " + (dir / "mpi.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(dir / "mpi.log");
  for (const char* run : {"local", "mpi"}) {
    SCOPED_TRACE(run);
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / run / "study.json"));
    EXPECT_EQ(j["runs"]["timeout"], 6);
    EXPECT_NE(j["failures"][0]["message"].get<std::string>().find("max_run_seconds = 0.001 s"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace nerola::testing
