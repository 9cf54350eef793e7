// nerola study STUDY.toml: many runs of one plant description. The plant's
// runs are those of `nerola run` (the description's settings through
// SettingsFor, the observers of ExperimentOutputs, the Dynamic from the
// Steady State), without the result tables.
#include <exception>
#include <memory>
#include <optional>
#include <ostream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/app/experiment_settings.h"
#include "host/app/run_plan.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"
#include "host/simulation/calc_vars.h"
#include "host/simulation/probe.h"
#include "host/study/study.h"
#include "host/study/study_plant.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

// The plant library of this process, opened on first use: in the parent
// for the preflight, and so inherited by the worker processes it forks.
struct PlantRuns {
  fs::path lib_dir;
  std::string data_folder;
  bool steady = true, dynamic = true;
  std::optional<ModelLibraryHandle> library;

  const ModelLibraryHandle& Library() {
    if (!library) {
      library.emplace(lib_dir, kPlantLibraryName, plant::kArrayCounts);
      library->SetDataFolder(data_folder);
    }
    return *library;
  }

  // What the preflight of `nerola run` checks: the library, and every
  // plug-in the averages need in each experiment. Throws LoadError or
  // DescriptionError.
  void Preflight(Log& messages) {
    PlantInstance plant(Library(), messages);
    const std::vector<std::string> read = VariablesRead({});
    for (const auto& [wanted, experiment] :
         {std::pair{steady, kSteadyExperimentName}, std::pair{dynamic, kDynamicExperimentName}}) {
      if (!wanted) continue;
      CalcVarSet calc_vars(lib_dir, experiment, VariablesRead(read), plant);
      ResolveProbes(read, plant, calc_vars);
    }
  }

  // Every budget of [limits] holds for each sample as for `nerola run`: the
  // tables' rows are refused, and the wall time counts from the sample's
  // start over all its experiments.
  std::vector<ExperimentOutputs> Run(const Description& d, Log& messages) {
    CheckOutputRows(d, steady, dynamic);
    const auto deadline = WallDeadline(d.limits);
    std::vector<ExperimentOutputs> experiments;
    experiments.reserve(2);
    const ExperimentResult* steady_result = nullptr;
    auto run = [&](ExperimentKind kind, const ExperimentResult* start) {
      ExperimentOutputs& outputs = experiments.emplace_back(kind, d.permit, d.indices);
      ExperimentSettings settings =
          SettingsFor(kind, d, lib_dir, VariablesRead({}, d.permit.limits));
      settings.deadline = deadline;
      if (start != nullptr) {
        settings.start_states = start->final_states;
        settings.controller_bias = start->final_kla;
        settings.start_control_states = start->final_control_states;
      }
      const std::vector<RunObserver*> observers = outputs.Observers({});
      outputs.result = RunExperiment(Library(), settings, messages, observers);
      return &outputs.result;
    };
    if (steady) steady_result = run(ExperimentKind::kSteady, nullptr);
    if (dynamic) {
      const bool from_steady = d.dynamic.start_from_steady_state && steady_result != nullptr;
      if (from_steady && !steady_result->complete) {
        ExperimentOutputs& not_run = experiments.emplace_back(ExperimentKind::kDynamic);
        not_run.result.message = "not run: the Steady State run it starts from did not complete";
      } else {
        run(ExperimentKind::kDynamic, from_steady ? steady_result : nullptr);
      }
    }
    return experiments;
  }
};

}  // namespace

int CommandStudy(const StudyCommandOptions& options, std::ostream& out, std::ostream& err) {
  std::optional<study::MpiSession> mpi;
  int status = ExitStatusOf(err, [&] {
    if (study::MpiLaunched()) mpi.emplace();
    return kExitSuccess;
  });
  if (status != kExitSuccess) return status;
  // Only rank 0 speaks; the others' messages would repeat it.
  const bool coordinator = !mpi || mpi->rank() == 0;
  std::ostream null_stream(nullptr);
  std::ostream& messages = coordinator ? err : null_stream;

  study::StudyFile file;
  auto runs = std::make_shared<PlantRuns>();
  std::optional<study::PlantModel> model;
  // A run's own notes stay out of a study's output: its row carries the
  // message of a run that failed.
  Log log(null_stream, true);
  status = ExitStatusOf(messages, [&] {
    file = study::ReadStudy(options.study);
    runs->lib_dir = options.lib_dir.empty() ? DefaultLibraryDirectory() : fs::path(options.lib_dir);
    runs->steady = file.experiments != "dynamic";
    runs->dynamic = file.experiments != "steady";
    model.emplace(file, [runs, &log](const Description& d) { return runs->Run(d, log); });
    runs->data_folder = model->data_folder().string();
    Log preflight(messages, true);
    runs->Preflight(preflight);
    return kExitSuccess;
  });
  if (status != kExitSuccess) return status;
  study::StudyOptions study_options;
  study_options.workers = options.workers;
  study_options.out_dir = options.out_dir;
  study_options.resume = options.resume;
  study_options.quiet = options.quiet || !coordinator;
  return ExitStatusOf(messages, [&] {
    return study::RunStudy(file, *model, study_options, coordinator ? out : null_stream, messages,
                           mpi ? &*mpi : nullptr);
  });
}

}  // namespace nerola::host
