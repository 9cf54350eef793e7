// The two experiments on the plant. Each is a run of its own: a fresh
// ComputeInitial, integration segment by segment between the waste timer's
// switching times, the per-step work after every accepted step, output rows
// at a fixed interval, and ComputeFinal at the end.
//
//   Steady State: kernel inputs held at their constants, integrated until the
//     tank masses repeat from one waste cycle to the next (a cyclic steady
//     state), or until the day limit.
//   Dynamic: from the steady state (or the description's initial state), the
//     inputs that have a series follow it, for the given days.
#ifndef NEROLA_HOST_EXPERIMENT_H
#define NEROLA_HOST_EXPERIMENT_H

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/averages.h"
#include "host/description.h"
#include "host/integrator.h"
#include "host/loader.h"
#include "host/log.h"
#include "host/progress.h"
#include "host/run_observer.h"

namespace nerola::host {

enum class ExperimentKind { kSteady, kDynamic };

// "steady" / "dynamic": the keys of the summary and the CSV file names.
const char* ExperimentKey(ExperimentKind kind);

struct ExperimentResult {
  ExperimentKind kind = ExperimentKind::kSteady;
  bool complete = false;
  std::string message;
  double start_day = 0;
  double end_day = 0;
  bool converged = false;          // steady only
  double remaining_change = 0;     // steady only: largest relative change over the last cycle
  double averaging_start_day = 0;  // start of the window the averages cover
  IntegratorStats stats;
  std::vector<AverageValue> averages;
  nlohmann::json balances;
  std::string balance_text;  // the mass balances as a readable table
  std::vector<double> final_states;
  double final_kla = 0;  // the aerated tank's KLa at the end, 1/d
};

struct ExperimentInputs {
  const Description* description = nullptr;
  std::filesystem::path lib_dir;
  std::filesystem::path csv_file;             // empty: no CSV
  std::vector<RunObserver*> extra_observers;  // besides the mass balance
  Progress* progress = nullptr;
  Log* log = nullptr;
  // Dynamic only: start from these states (the steady state) with this
  // controller bias; otherwise from the description's initial state.
  std::optional<std::vector<double>> start_states;
  std::optional<double> controller_bias;
  double days = 0;  // Dynamic: length; Steady: day limit
};

// Runs one experiment. Failures of the integration end the run early
// (complete false, message set); load errors throw LoadError.
ExperimentResult RunExperiment(ExperimentKind kind, const ModelLibraryHandle& plant_library,
                               const ExperimentInputs& inputs);

}  // namespace nerola::host

#endif  // NEROLA_HOST_EXPERIMENT_H
