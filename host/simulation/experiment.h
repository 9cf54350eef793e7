// The two experiments on the plant. Each is a run of its own: a fresh
// ComputeInitial, integration segment by segment between the waste timer's
// switching times, the per-step work after every accepted step, output rows
// at a fixed interval, and ComputeFinal at the end. What is made of a run
// (tables, averages, balances, progress) is the business of its observers.
//
//   Steady State: kernel inputs held at their constants, integrated until the
//     tank masses repeat from one waste cycle to the next (a cyclic steady
//     state), or until the day limit.
//   Dynamic: from the steady state (or the given initial state), the inputs
//     that have a series follow it, for the given days.
#ifndef NEROLA_HOST_SIMULATION_EXPERIMENT_H
#define NEROLA_HOST_SIMULATION_EXPERIMENT_H

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/common/log.h"
#include "host/loading/loader.h"
#include "host/settings/control_settings.h"
#include "host/settings/run_settings.h"
#include "host/simulation/integrator.h"
#include "host/simulation/plant_control.h"
#include "host/simulation/run_observer.h"
#include "plant/symbols.h"

namespace nerola::host {

enum class ExperimentKind { kSteady, kDynamic };

// "steady" / "dynamic": the keys of the summary and the CSV file names.
const char* ExperimentKey(ExperimentKind kind);

// What one experiment is given.
struct ExperimentSettings {
  ExperimentKind kind = ExperimentKind::kSteady;
  const PlantValues* plant = nullptr;  // parameters, initial states, constant inputs
  const TimeSeries* series = nullptr;  // Dynamic: inputs that follow it; may be null
  SolverSettings solver;
  double days = 0;                     // Dynamic: length; Steady: day limit
  double steady_tolerance = 1e-4;      // Steady: largest relative change over a cycle
  double output_interval = 0;          // d between output rows; 0: none
  std::vector<std::string> variables;  // names the observers read (the plug-ins to load)
  std::filesystem::path lib_dir;       // the calculated-variable plug-ins
  RunLimits limits;
  // When the run must have ended (the command's whole wall-time budget).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // Dynamic only: start from these states (the steady state) with this
  // controller bias; otherwise from the plant values' initial state.
  std::optional<std::vector<double>> start_states;
  std::optional<double> controller_bias;
  // How the plant is operated (may be null: as the description's inputs
  // stand); Dynamic only: the control states to start from (the steady
  // state's), else every output starts where its slot stands.
  const ControlSettings* control = nullptr;
  std::optional<std::vector<double>> start_control_states;
  // Forward sensitivities with respect to these parameters or constant
  // inputs (empty: none): carried beside the states, given to the observers
  // at every output row (RunObserver::OnShiftedRow) and at the end.
  std::vector<const symbols::Symbol*> sensitivity_parameters;
  // Dynamic only: where they start (the Steady State's end, one vector per
  // parameter over the plant's and the control's states; else from the
  // initial computations), and d bias / d p of the controller bias.
  std::optional<std::vector<std::vector<double>>> start_sensitivities;
  std::vector<double> controller_bias_sensitivities;
};

// The plant's ComputeState calls of a run, by cause.
struct EvaluationCounts {
  long corrector = 0;       // the integrator's own right-hand sides
  long jacobian = 0;        // difference quotients of the Jacobians
  long pattern = 0;         // finding the sparse Jacobian's pattern
  long accepted_steps = 0;  // at every accepted step, before ComputeOutput
  long output_rows = 0;     // at the output times
  long measurement = 0;     // before the control outputs, for what they read
  long other = 0;           // the start, restores after a failure, error analysis
  long total = 0;
};

// What a run computed, as numbers.
struct ExperimentResult {
  ExperimentKind kind = ExperimentKind::kSteady;
  bool complete = false;
  std::string message;
  double start_day = 0;
  double end_day = 0;
  bool converged = false;       // steady only
  double remaining_change = 0;  // steady only: largest relative change over the last cycle
  IntegratorStats stats;
  EvaluationCounts evaluations;
  std::vector<double> final_states;
  double final_kla = 0;  // the aerated tank's KLa at the end, 1/d
  std::vector<double> final_control_states;
  std::vector<std::string> control_state_names;
  bool protection_enabled = false;
  ProtectionTotals protection;
  // With sensitivities: d y / d p_j at the end (the plant's and the
  // control's states), and d KLa / d p_j of final_kla.
  std::vector<std::vector<double>> final_sensitivities;
  std::vector<double> final_kla_sensitivities;
};

// Runs one experiment, telling `observers` what happens. Failures of the
// integration end the run early (complete false, message set); load errors
// throw LoadError, an observer's failure to start its output throws.
ExperimentResult RunExperiment(const ModelLibraryHandle& plant_library,
                               const ExperimentSettings& settings, Log& log,
                               std::span<RunObserver* const> observers);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_EXPERIMENT_H
