// nerola fit FIT.toml: parameters of a description estimated from measured
// series. The plant's runs are those of `nerola run` (the description's
// settings through SettingsFor, the Dynamic from the Steady State), with only
// the measured quantities read.
#include <exception>
#include <optional>
#include <ostream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/app/experiment_settings.h"
#include "host/app/fit_run.h"
#include "host/common/replace_file.h"
#include "host/fit/estimator.h"
#include "host/fit/fit_page.h"
#include "host/fit/fit_plant.h"
#include "host/fit/fit_report.h"
#include "host/fit/synthetic.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"
#include "host/simulation/calc_vars.h"
#include "host/simulation/probe.h"
#include "host/study/scheduler.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

// The plant library of this process, opened by the preflight in the parent
// and so inherited by the worker processes it forks.
struct FitRuns {
  fs::path lib_dir;
  std::optional<ModelLibraryHandle> library;

  const ModelLibraryHandle& Library() { return *library; }

  void Open(const std::string& data_folder) {
    library.emplace(lib_dir, kPlantLibraryName, plant::kArrayCounts);
    library->SetDataFolder(data_folder);
  }

  // Every plug-in the measured names need in the Dynamic experiment, and
  // every name resolved. Throws LoadError or DescriptionError.
  void Preflight(const std::vector<std::string>& read, Log& messages) {
    PlantInstance plant(Library(), messages);
    CalcVarSet calc_vars(lib_dir, kDynamicExperimentName, read, plant);
    ResolveProbes(read, plant, calc_vars);
  }

  ExperimentResult Run(const Description& d, const std::vector<std::string>& read,
                       RunObserver& observer,
                       const std::vector<const symbols::Symbol*>& sensitivities, Log& messages) {
    return RunForFit(Library(), lib_dir, d, read, observer, sensitivities, messages);
  }
};

int Synthesize(const fit::FitFile& file, FitRuns& runs, const fit::DynamicRun& run,
               std::uint64_t seed, std::ostream& err) {
  return ExitStatusOf(err, [&] {
    runs.Open(file.description.empty() ? fs::current_path().string()
                                       : file.description.parent_path().string());
    for (const auto& [path, text] : fit::SyntheticMeasurements(file, run, seed)) {
      ReplaceFile(path, text);
    }
    return kExitSuccess;
  });
}

}  // namespace

int CommandFit(const FitCommandOptions& options, std::ostream& out, std::ostream& err) {
  std::ostream null_stream(nullptr);
  Log log(null_stream, true);
  FitRuns runs;
  fit::FitFile file;
  std::optional<fit::FitPlant> plant;
  const auto run = [&runs, &log](const Description& d, const std::vector<std::string>& read,
                                 RunObserver& observer,
                                 const std::vector<const symbols::Symbol*>& sensitivities) {
    return runs.Run(d, read, observer, sensitivities, log);
  };
  int status = ExitStatusOf(err, [&] {
    file = fit::ReadFitFile(options.fit);
    if (options.jacobian)
      file.jacobian = *options.jacobian == "sensitivities" ? fit::JacobianSource::kSensitivities
                                                           : fit::JacobianSource::kDifferences;
    runs.lib_dir = options.lib_dir.empty() ? DefaultLibraryDirectory() : fs::path(options.lib_dir);
    return kExitSuccess;
  });
  if (status != kExitSuccess) return status;
  if (options.synthesize) return Synthesize(file, runs, run, *options.synthesize, err);
  status = ExitStatusOf(err, [&] {
    plant.emplace(file, fit::ReadMeasurements(file), run);
    runs.Open(plant->data_folder().string());
    std::vector<std::string> read;
    for (const fit::MeasuredSeries& s : plant->measured()) read.push_back(s.name);
    Log preflight(err, true);
    runs.Preflight(read, preflight);
    return kExitSuccess;
  });
  if (status != kExitSuccess) return status;
  // A stop at the next chance on SIGINT and SIGTERM; a worker that dies
  // makes its pipe fail rather than end the fit.
  const StopOnSignals stop(BrokenPipe::kFailsWrite);
  return ExitStatusOf(err, [&] {
    fit::EstimatorOptions estimator;
    estimator.workers = options.workers;
    estimator.progress = options.quiet ? nullptr : &err;
    const fit::FitResult result = fit::Estimate(file, *plant, estimator);
    const nlohmann::json json = fit::FitJson(file, *plant, result);
    fit::WriteFitJson(options.out_dir, json);
    fit::WriteFitPage(fs::path(options.out_dir) / fit::kFitPageName, json);
    if (!options.quiet) fit::PrintFitTable(file, result, out);
    return result.converged ? kExitSuccess : kExitRunFailure;
  });
}

}  // namespace nerola::host
