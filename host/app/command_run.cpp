// nerola run [DESCRIPTION]: plan the experiments, check everything before the
// output folder is touched, run them, and write the summary and the report.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/app/experiment_settings.h"
#include "host/app/run_plan.h"
#include "host/common/log.h"
#include "host/common/replace_file.h"
#include "host/common/stop_request.h"
#include "host/description/description.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"
#include "host/outputs/experiment_outputs.h"
#include "host/outputs/progress.h"
#include "host/outputs/report.h"
#include "host/outputs/result_files.h"
#include "host/outputs/run_inputs.h"
#include "host/outputs/summary.h"
#include "host/simulation/calc_vars.h"
#include "host/simulation/probe.h"

namespace nerola::host {

namespace fs = std::filesystem;

namespace {

// Several times the default plant's summary (28 kB).
constexpr long kSummaryRoomBytes = 256 * 1024;

// Reads the description and applies the command line's choices; throws
// DescriptionError.
RunPlan MakePlan(const RunOptions& options) {
  RunPlan plan;
  plan.description =
      options.description.empty() ? DefaultDescription() : ReadDescription(options.description);
  ChooseExperiments(plan, options.experiment, options.days);
  plan.lib_dir = options.lib_dir.empty() ? DefaultLibraryDirectory() : fs::path(options.lib_dir);
  plan.out_dir = fs::path(options.out_dir);
  plan.description_name =
      options.description.empty() ? kDefaultDescriptionName : options.description;
  plan.data_folder = options.description.empty()
                         ? fs::current_path().string()
                         : fs::absolute(options.description).parent_path().string();
  return plan;
}

}  // namespace

void ChooseExperiments(RunPlan& plan, const std::string& experiment, double days) {
  plan.steady = experiment != "dynamic";
  plan.dynamic = experiment != "steady";
  if (days > 0) {
    if (plan.dynamic)
      plan.description.dynamic.days = days;
    else
      plan.description.steady.max_days = days;
  }
  plan.deadline = WallDeadline(plan.description.limits);
  CheckOutputRows(plan.description, plan.steady, plan.dynamic);
}

std::chrono::steady_clock::time_point WallDeadline(const RunLimits& limits) {
  // A budget of more than a year is no budget: held there, so the clock's
  // arithmetic cannot overflow.
  constexpr double kLongestWallSeconds = 3.2e7;
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(std::min(limits.max_wall_seconds, kLongestWallSeconds)));
}

void CheckOutputRows(const Description& description, bool steady, bool dynamic) {
  const RunLimits& limits = description.limits;
  // Tables that would fill a disk are refused before anything runs.
  const auto check_rows = [&](bool wanted, double run_days, const char* experiment_name) {
    if (!wanted) return;
    const double interval = description.output.interval;
    const double rows = std::floor(run_days / interval) + 1;
    if (rows > limits.max_output_rows) {
      std::ostringstream m;
      const SourcePosition& at = description.output.interval_at;
      m << (at.line > 0 ? at.ToString() : description.file) << ": an output interval of "
        << interval << " d over the " << experiment_name << "'s " << run_days << " d asks for "
        << rows << " rows, more than limits.max_output_rows = " << limits.max_output_rows
        << "; raise [output] interval or [limits] max_output_rows";
      throw DescriptionError(m.str());
    }
  };
  check_rows(steady, description.steady.max_days, "Steady State");
  check_rows(dynamic, description.dynamic.days, "Dynamic run");
}

std::vector<std::string> SeriesGaps(const RunPlan& plan) {
  if (!plan.dynamic || !plan.description.series) return {};
  return SeriesCoverage(*plan.description.series, kRunStartDay,
                        kRunStartDay + plan.description.dynamic.days);
}

// Everything that can be wrong with the description or the libraries is
// found here, before the output folder is touched: the plant library, every
// plug-in an experiment needs, every output variable. Throws LoadError or
// DescriptionError.
void Preflight(const ModelLibraryHandle& library, const RunPlan& plan, Log& log) {
  const std::vector<std::string>& variables = plan.description.output.variables;
  PlantInstance plant(library, log);
  for (const auto& [wanted, experiment] : {std::pair{plan.steady, kSteadyExperimentName},
                                           std::pair{plan.dynamic, kDynamicExperimentName}}) {
    if (!wanted) continue;
    CalcVarSet calc_vars(plan.lib_dir, experiment,
                         VariablesRead(variables, plan.description.permit.limits), plant);
    ResolveProbes(variables, plant, calc_vars);
  }
}

nlohmann::json RunSummary(const RunPlan& plan, const std::vector<ExperimentOutputs>& experiments) {
  nlohmann::json summary = SummaryJson(plan.description_name, experiments);
  const Description& d = plan.description;
  summary["inputs"] = InputsJson(d, DefaultDescription(), d.dynamic.days);
  return summary;
}

// Result files of an earlier run would mix with this one's in the report.
void RemoveOldResults(const fs::path& dir) {
  for (const std::string& name :
       {CsvFileName(ExperimentKind::kSteady), CsvFileName(ExperimentKind::kDynamic),
        std::string(kSummaryFileName), std::string(kReportFileName)}) {
    std::error_code ignored;
    fs::remove(dir / name, ignored);
  }
}

namespace {

// Runs the planned experiments in order, the Dynamic from the Steady State
// where the description asks for it. Throws LoadError, or std::exception when
// an output cannot be written.
class Runner {
 public:
  Runner(const RunPlan& plan, const ModelLibraryHandle& library, const RunOptions& options,
         Log& log)
      : plan_(plan),
        library_(library),
        log_(log),
        progress_(Progress::ForStandardError()),
        write_tables_(options.write_tables) {
    more_observers_ = options.observers;
    if (!options.quiet) more_observers_.push_back(&progress_);
  }

  // One entry per experiment planned, in order; the vector never grows after
  // a run started (observers point into it).
  std::vector<ExperimentOutputs> RunAll() {
    std::vector<ExperimentOutputs> experiments;
    experiments.reserve(2);
    const ExperimentOutputs* steady = nullptr;
    if (plan_.steady) {
      steady = &Run(experiments.emplace_back(ExperimentKind::kSteady, plan_.description.permit,
                                             plan_.description.indices),
                    nullptr);
      if (steady->result.complete) {
        if (steady->result.converged)
          log_.Info("steady: " + steady->result.message);
        else
          log_.Warning("steady: " + steady->result.message);
      }
    }
    if (plan_.dynamic) {
      ExperimentOutputs& dynamic = experiments.emplace_back(
          ExperimentKind::kDynamic, plan_.description.permit, plan_.description.indices);
      const bool from_steady = plan_.description.dynamic.start_from_steady_state;
      if (StopRequested() != 0) {
        dynamic.result.message = "not run: the run was interrupted";
      } else if (from_steady && steady != nullptr && !steady->result.complete) {
        dynamic.result.message = "not run: the Steady State run it starts from did not complete";
      } else {
        if (from_steady && steady == nullptr) {
          log_.Info(
              "dynamic: no Steady State run requested; starting from the description's initial "
              "state");
        }
        Run(dynamic, from_steady && steady != nullptr ? &steady->result : nullptr);
        if (dynamic.result.complete) log_.Info("dynamic: " + dynamic.result.message);
      }
    }
    return experiments;
  }

 private:
  // Runs one experiment into `outputs`; a Dynamic run starts from `start`
  // (the Steady State's result) when given.
  ExperimentOutputs& Run(ExperimentOutputs& outputs, const ExperimentResult* start) {
    const Description& d = plan_.description;
    const ExperimentKind kind = outputs.result.kind;
    ExperimentSettings settings =
        SettingsFor(kind, d, plan_.lib_dir, VariablesRead(d.output.variables, d.permit.limits));
    settings.deadline = plan_.deadline;
    if (start != nullptr) {
      settings.start_states = start->final_states;
      settings.controller_bias = start->final_kla;
      settings.start_control_states = start->final_control_states;
    }
    if (write_tables_) {
      outputs.csv =
          std::make_unique<CsvRows>(plan_.out_dir / CsvFileName(kind), d.output.variables);
    }
    const std::vector<RunObserver*> observers = outputs.Observers(more_observers_);
    outputs.result = RunExperiment(library_, settings, log_, observers);
    return outputs;
  }

  const RunPlan& plan_;
  const ModelLibraryHandle& library_;
  Log& log_;
  Progress progress_;
  bool write_tables_;
  std::vector<RunObserver*> more_observers_;
};

}  // namespace

std::vector<ExperimentOutputs> RunPlannedExperiments(const RunPlan& plan,
                                                     const ModelLibraryHandle& library,
                                                     const RunOptions& options, Log& log) {
  return Runner(plan, library, options, log).RunAll();
}

namespace {

// summary.json, the report and the printed tables; returns the exit status.
int WriteResults(const RunPlan& plan, const std::vector<ExperimentOutputs>& experiments,
                 const RunOptions& options, Log& log, std::ostream& out, std::ostream& err,
                 ReservedRoom& summary_room) {
  bool complete = !experiments.empty();
  for (const ExperimentOutputs& o : experiments) {
    complete = complete && o.result.complete;
    if (!o.result.complete) {
      err << "nerola: error: " << ExperimentKey(o.result.kind) << ": " << o.result.message << '\n';
    }
  }
  summary_room.Release();
  nlohmann::json summary;
  const int written = ExitStatusOf(err, [&] {
    summary = RunSummary(plan, experiments);
    WriteSummary(plan.out_dir / kSummaryFileName, summary);
    return kExitSuccess;
  });
  if (written != kExitSuccess) return written;
  try {
    // From the results in memory, not read back from the files just written;
    // a table whose file could not be written whole is read from the file.
    std::optional<std::vector<std::string_view>> tables[2];
    bool from_memory = true;
    for (const ExperimentOutputs& o : experiments) {
      auto& table = tables[o.result.kind == ExperimentKind::kSteady ? 0 : 1];
      if (o.csv != nullptr) table = o.csv->TablePieces();
      from_memory = from_memory && (o.csv == nullptr || table.has_value());
    }
    if (from_memory) {
      WriteReport(plan.out_dir, summary, tables[0] ? &*tables[0] : nullptr,
                  tables[1] ? &*tables[1] : nullptr);
    } else {
      WriteReport(plan.out_dir);
    }
  } catch (const std::exception& e) {
    log.Warning(std::string("report not written: ") + e.what());
  }
  if (!options.quiet) {
    PrintSummaryTable(out, experiments);
    PrintBalances(out, experiments);
  }
  // Asked for by name: printed with --quiet too, which silences the rest.
  if (options.stats) PrintStatistics(out, experiments);
  if (!options.quiet) {
    out << "results in " << plan.out_dir.string()
        << "/ (report: " << (plan.out_dir / kReportFileName).string() << ")\n";
  }
  return complete ? kExitSuccess : kExitRunFailure;
}

}  // namespace

int CommandRun(const RunOptions& options, std::ostream& out, std::ostream& err) {
  Log log(err, options.quiet);
  RunPlan plan;
  int status = ExitStatusOf(err, [&] {
    plan = MakePlan(options);
    for (const std::string& gap : SeriesGaps(plan)) log.Warning(gap);
    return kExitSuccess;
  });
  if (status != kExitSuccess) return status;

  std::optional<ModelLibraryHandle> library;
  status = ExitStatusOf(
      err,
      [&] {
        library.emplace(plan.lib_dir, kPlantLibraryName, plant::kArrayCounts);
        library->SetDataFolder(plan.data_folder);
        Preflight(*library, plan, log);
        return kExitSuccess;
      },
      plan.description.file);
  if (status != kExitSuccess) return status;

  std::vector<ExperimentOutputs> experiments;
  // Ctrl-C or SIGTERM ends the run as a failed one, with its results written.
  const StopOnSignals stop_on_signals;
  std::optional<ReservedRoom> summary_room;
  status = ExitStatusOf(err, [&] {
    fs::create_directories(plan.out_dir);
    RemoveOldResults(plan.out_dir);
    // A run that fills the disk with its tables still leaves its summary.
    summary_room.emplace(plan.out_dir, kSummaryRoomBytes);
    experiments = RunPlannedExperiments(plan, *library, options, log);
    return kExitSuccess;
  });
  if (status != kExitSuccess) return status;
  status = WriteResults(plan, experiments, options, log, out, err, *summary_room);
  // Interrupted: the status a shell expects of a program a signal ended.
  if (const int signal_number = StopRequested()) return kExitSignalBase + signal_number;
  return status;
}

}  // namespace nerola::host
