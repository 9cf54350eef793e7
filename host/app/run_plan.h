// The steps of `nerola run` that other front ends share: what runs (the
// plan), the checks before anything is written (preflight), and the
// experiments in order with the Dynamic started from the Steady State. The
// Python module runs a plant through these, so a run from Python is the run
// of the command line.
#ifndef NEROLA_HOST_APP_RUN_PLAN_H
#define NEROLA_HOST_APP_RUN_PLAN_H

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/commands.h"
#include "host/common/log.h"
#include "host/description/description.h"
#include "host/loading/loader.h"
#include "host/outputs/experiment_outputs.h"

namespace nerola::host {

// What one run does, decided before anything runs.
struct RunPlan {
  Description description;
  bool steady = false;
  bool dynamic = false;
  std::filesystem::path lib_dir;
  std::filesystem::path out_dir;  // the result tables are written here as the run goes
  std::string description_name;   // in the summary
  std::string data_folder;        // the plant's: where the description lives
  std::chrono::steady_clock::time_point deadline;  // the wall-time budget's end
};

// The experiments `experiment` names ("steady", "dynamic" or "both") and a
// length `days` (0: the description's) for the Dynamic run, or for the Steady
// State's day limit when it runs alone; and the budgets that start now (the
// wall time's deadline). Throws DescriptionError when a results table would
// hold more rows than [limits] allows.
void ChooseExperiments(RunPlan& plan, const std::string& experiment, double days);

// The end of the wall-time budget of [limits] for a run that starts now.
std::chrono::steady_clock::time_point WallDeadline(const RunLimits& limits);
// Throws DescriptionError when a results table of the experiments run would
// hold more rows than [limits] allows.
void CheckOutputRows(const Description& description, bool steady, bool dynamic);

// Where the series of the Dynamic inputs leaves a gap in the planned
// Dynamic run (its length known only now, --days): one warning each; throws
// DescriptionError when the series misses the run wholly.
std::vector<std::string> SeriesGaps(const RunPlan& plan);

// Loads everything a planned run needs without running it: a plant instance,
// the calculated-variable plug-ins of each experiment, every output variable.
// Throws LoadError or DescriptionError.
void Preflight(const ModelLibraryHandle& library, const RunPlan& plan, Log& log);

// Removes the result files of an earlier run from `dir`.
void RemoveOldResults(const std::filesystem::path& dir);

// Runs the planned experiments in order; the table of each goes to
// plan.out_dir, `options.observers` watch every run and `options.quiet`
// hides the progress bar. Throws LoadError, or std::exception when an output
// cannot be written.
std::vector<ExperimentOutputs> RunPlannedExperiments(const RunPlan& plan,
                                                     const ModelLibraryHandle& library,
                                                     const RunOptions& options, Log& log);

}  // namespace nerola::host

#endif  // NEROLA_HOST_APP_RUN_PLAN_H
