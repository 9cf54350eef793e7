// The runner's calling order and timer handling, shown by the recording
// plant: its first tank's water mass grows at the waste timer's output, so
// the mass at the end is the integral of the timer output the right-hand side
// saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/app/experiment_settings.h"
#include "host/common/log.h"
#include "host/common/stop_request.h"
#include "host/loading/plant_instance.h"
#include "host/outputs/csv_rows.h"
#include "host/simulation/experiment.h"
#include "host/simulation/integrator.h"
#include "tests/host/recording.h"
#include "tests/host/test_support.h"

namespace nerola::host {
namespace {

using testing::CallKind;
using testing::RecordedCall;
using testing::Value;

constexpr double kPhase1 = 0.25, kPhase2 = 0.75;  // d
constexpr double kOutput1 = 1.0, kOutput2 = 3.0;  // m3/d; different, so the RHS jumps
constexpr double kDays = 3.0;
constexpr double kDecayingMass = 1000.0;  // g, a state the fixture lets decay

Description TimerDescription() {
  Description d;
  d.file = "test";
  d.kernel_inputs = {Value("WasteTimer.Duration1", kPhase1), Value("WasteTimer.Duration2", kPhase2),
                     Value("WasteTimer.Output1", kOutput1), Value("WasteTimer.Output2", kOutput2),
                     Value("WasteTimer.CycleStart", 0.0)};
  d.states = {Value("AnaerobicTank.M(H2O)", 0.0), Value("AnaerobicTank.M(S_I)", kDecayingMass)};
  d.output.interval = 0.5;
  d.output.variables = {"AnaerobicTank.M(H2O)", "totalSRT"};
  d.dynamic.days = kDays;
  d.steady.max_days = kDays;
  return d;
}

// The timer output integrated over [0, t].
double ExpectedIntegral(double t) {
  const double cycle = kPhase1 + kPhase2;
  const double full = std::floor(t / cycle);
  const double rest = t - full * cycle;
  return full * (kPhase1 * kOutput1 + kPhase2 * kOutput2) + std::min(rest, kPhase1) * kOutput1 +
         std::max(rest - kPhase1, 0.0) * kOutput2;
}

struct RunOutcome {
  ExperimentResult result;
  std::vector<RecordedCall> calls;
  std::string csv;
};

RunOutcome RunWithRecording(ExperimentKind kind, const Description& description,
                            const std::string& linear_solver = "dense",
                            const std::string& table_file = "",
                            const std::optional<std::vector<double>>& start_states = {}) {
  testing::Recording recording;
  std::ostringstream log_text;
  Log log(log_text);
  Description d = description;
  d.solver.linear_solver = linear_solver;
  const ModelLibraryHandle library(testing::FixtureDir("recording"), kPlantLibraryName,
                                   plant::kArrayCounts);
  ExperimentSettings settings =
      SettingsFor(kind, d, testing::FixtureDir("recording"), d.output.variables);
  settings.start_states = start_states;
  const std::filesystem::path csv_file =
      table_file.empty() ? testing::ScratchDir() / "run.csv" : std::filesystem::path(table_file);
  CsvRows rows(csv_file, d.output.variables);
  RunObserver* const observers[] = {&rows};
  RunOutcome outcome;
  outcome.result = RunExperiment(library, settings, log, observers);
  outcome.calls = recording.calls();
  std::ifstream csv(table_file.empty() ? csv_file : std::filesystem::path());
  outcome.csv.assign(std::istreambuf_iterator<char>(csv), {});
  return outcome;
}

class TimerRun : public ::testing::TestWithParam<const char*> {};

TEST_P(TimerRun, OutputFollowsStateAtTheSameTimeAndState) {
  const RunOutcome run = RunWithRecording(ExperimentKind::kDynamic, TimerDescription(), GetParam());
  ASSERT_TRUE(run.result.complete) << run.result.message;
  const auto& calls = run.calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front().kind, CallKind::kInitial);
  EXPECT_EQ(calls.back().kind, CallKind::kFinal);
  int outputs = 0;
  for (size_t k = 1; k < calls.size(); ++k) {
    EXPECT_NE(calls[k].kind, CallKind::kInitial) << "call " << k;
    if (calls[k].kind != CallKind::kOutput) continue;
    ++outputs;
    const RecordedCall& before = calls[k - 1];
    ASSERT_EQ(before.kind, CallKind::kState) << "call " << k;
    EXPECT_EQ(before.time, calls[k].time) << "call " << k;
    EXPECT_EQ(before.states, calls[k].states) << "call " << k;
  }
  // One per accepted step and one at the start.
  EXPECT_EQ(outputs, run.result.stats.steps + 1);
}

TEST_P(TimerRun, StopsExactlyAtEverySwitchAndSeesOnlyTheSegmentsPhase) {
  const RunOutcome run = RunWithRecording(ExperimentKind::kDynamic, TimerDescription(), GetParam());
  ASSERT_TRUE(run.result.complete) << run.result.message;
  std::vector<double> accepted;
  for (const RecordedCall& c : run.calls) {
    if (c.kind == CallKind::kOutput) accepted.push_back(c.time);
  }
  // The switching times as the timer forms them: P + d1 and P + (d1 + d2).
  for (double start = 0.0; start < kDays; start += kPhase1 + kPhase2) {
    for (double stop : {start + kPhase1, start + (kPhase1 + kPhase2)}) {
      EXPECT_NE(std::find(accepted.begin(), accepted.end(), stop), accepted.end())
          << "no step ends at " << stop;
    }
  }
  // A right-hand side that saw the next phase inside a segment would show in
  // the integral of the timer output.
  EXPECT_NEAR(run.result.final_states[0], ExpectedIntegral(kDays), 1e-9 * ExpectedIntegral(kDays));
  // The cycle start moved on exactly at each cycle's end.
  for (const RecordedCall& c : run.calls) {
    if (c.kind == CallKind::kOutput) {
      EXPECT_EQ(c.remembered_start, std::floor(c.time / (kPhase1 + kPhase2))) << "t = " << c.time;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LinearSolvers, TimerRun, ::testing::Values("dense", "klu"));

// A content a rounding below zero at the end of one run starts the next (as
// zero); one below its tolerance stops it with the state named.
TEST(Run, AHandOverWithinTheToleranceOfZeroStarts) {
  const RunOutcome steady = RunWithRecording(ExperimentKind::kSteady, TimerDescription());
  ASSERT_TRUE(steady.result.complete) << steady.result.message;
  const int decaying = symbols::Find("AnaerobicTank.M(S_I)")->index;
  for (const double content : {-2e-32, -1.0}) {
    SCOPED_TRACE(content);
    std::vector<double> start = steady.result.final_states;
    start[decaying] = content;
    const RunOutcome dynamic =
        RunWithRecording(ExperimentKind::kDynamic, TimerDescription(), "dense", "", start);
    if (content > -1e-20) {
      EXPECT_TRUE(dynamic.result.complete) << dynamic.result.message;
    } else {
      EXPECT_FALSE(dynamic.result.complete);
      EXPECT_NE(dynamic.result.message.find("at the start AnaerobicTank.M(S_I) = -1 is negative"),
                std::string::npos)
          << dynamic.result.message;
    }
  }
}

// A failure's message names the flag, also one CVODE's table leaves out.
TEST(Integrator, EveryFailureFlagHasAName) {
  EXPECT_EQ(CvodeFlagName(-22), "CV_ILL_INPUT");
  EXPECT_EQ(CvodeFlagName(-15), "CV_CONSTR_FAIL (a step could not keep the contents non-negative)");
  EXPECT_EQ(CvodeFlagName(-90), "CVODE flag -90");
}

TEST(Run, OutputRowsAreInterpolatedAtTheInterval) {
  const RunOutcome run = RunWithRecording(ExperimentKind::kDynamic, TimerDescription());
  std::istringstream lines(run.csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time [d],AnaerobicTank.M(H2O) [g],totalSRT [d]");
  int rows = 0;
  while (std::getline(lines, line)) {
    const double t = std::stod(line.substr(0, line.find(',')));
    const double mass = std::stod(line.substr(line.find(',') + 1));
    EXPECT_DOUBLE_EQ(t, 0.5 * rows);
    EXPECT_NEAR(mass, ExpectedIntegral(t), 1e-6 * (1 + ExpectedIntegral(t))) << "t = " << t;
    ++rows;
  }
  EXPECT_EQ(rows, 7);  // 0, 0.5, ..., 3
}

// The fixture's state 5 follows y' = y^2 from y = 1 and leaves every bound
// just before t = 1: the run stops there, names the state and keeps its rows.
TEST(Run, IntegratorFailureEndsTheRunWithTimeReasonAndState) {
  Description d = TimerDescription();
  d.params = {Value("K_A", -1.0)};
  d.states.push_back(Value("AnaerobicTank.M(S_A)", 1.0));
  const RunOutcome run = RunWithRecording(ExperimentKind::kDynamic, d);
  EXPECT_FALSE(run.result.complete);
  EXPECT_NE(run.result.message.find("integrator failed at t = 0.99"), std::string::npos)
      << run.result.message;
  EXPECT_NE(run.result.message.find("CV_"), std::string::npos) << run.result.message;
  EXPECT_NE(run.result.message.find("largest errors in AnaerobicTank.M(S_A)"), std::string::npos)
      << run.result.message;
  EXPECT_LT(run.result.end_day, 1.0);
  // Rows at 0 and 0.5 were written before the failure.
  EXPECT_NE(run.csv.find("\n0.5,"), std::string::npos) << run.csv;
  EXPECT_EQ(run.calls.back().kind, CallKind::kFinal);
}

// Every way a run stops early ends it as a failed run that says why; the
// rows written so far are whole and the plant's ComputeFinal still comes.
struct StopCase {
  const char* label;
  void (*change)(Description&);
  const char* sink;     // a file the table goes to instead of the scratch one; "" for that
  const char* message;  // part of the run's message
};

const StopCase kStops[] = {
    {"NotFiniteAtTheStart",
     [](Description& d) {
       for (SlotValue& v : d.kernel_inputs) {
         if (v.symbol->name == "WasteTimer.Output1") v.value = std::nan("");
       }
     },
     "", "not finite at the start (t = 0 d) in 1 state(s): d/dt AnaerobicTank.M(H2O)"},
    {"Interrupted", [](Description&) { RequestStop(SIGINT); }, "", "interrupted by SIGINT at t = "},
    {"StepBudget",
     [](Description& d) {
       d.solver.max_step = 1e-5;
       d.limits.max_steps_per_day = 1000;
     },
     "", "more than limits.max_steps_per_day = 1000"},
    {"FullDisk", [](Description&) {}, "/dev/full", "/dev/full: write failed: No space left"},
};

class RunStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunStops, AsAFailedRunThatSaysWhy) {
  const StopCase& c = GetParam();
  Description d = TimerDescription();
  c.change(d);
  const RunOutcome run = RunWithRecording(ExperimentKind::kDynamic, d, "dense", c.sink);
  ClearStopRequest();
  EXPECT_FALSE(run.result.complete);
  EXPECT_NE(run.result.message.find(c.message), std::string::npos) << run.result.message;
  EXPECT_EQ(run.calls.back().kind, CallKind::kFinal);
  if (!run.csv.empty()) {
    EXPECT_EQ(run.csv.back(), '\n') << "a row cut short";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, RunStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.label);
                         });

struct SteadyCase {
  double tolerance;
  bool converged;
  double end_day;
};

class SteadyRun : public ::testing::TestWithParam<SteadyCase> {};

// The decaying state changes by about 10 % per waste cycle; the growing one
// stays at 0 because both timer outputs are 0.
TEST_P(SteadyRun, StopsWhenTheMassesRepeatFromCycleToCycle) {
  Description d = TimerDescription();
  for (SlotValue& v : d.kernel_inputs) {
    if (v.symbol->name == "WasteTimer.Output1" || v.symbol->name == "WasteTimer.Output2")
      v.value = 0;
  }
  d.steady.tolerance = GetParam().tolerance;
  const RunOutcome run = RunWithRecording(ExperimentKind::kSteady, d);
  ASSERT_TRUE(run.result.complete) << run.result.message;
  EXPECT_EQ(run.result.converged, GetParam().converged);
  EXPECT_DOUBLE_EQ(run.result.end_day, GetParam().end_day);
  EXPECT_NEAR(run.result.remaining_change, 1.0 - std::exp(-0.1), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, SteadyRun,
                         ::testing::Values(SteadyCase{0.2, true, 1.0},
                                           SteadyCase{0.05, false, kDays}));

}  // namespace
}  // namespace nerola::host
