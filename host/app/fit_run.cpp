/*
 * Makes one or two runs for a description: the Steady State first if the Dynamic starts from it,
 * then the Dynamic, whose result is returned. The first run's end values pass through a local
 * result, so no state is kept here between calls.
 */
#include "host/app/fit_run.h"

#include <optional>

#include "host/app/experiment_settings.h"

namespace nerola::host {

ExperimentResult RunForFit(const ModelLibraryHandle& library, const std::filesystem::path& lib_dir,
                           const Description& d, const std::vector<std::string>& read,
                           RunObserver& observer,
                           const std::vector<const symbols::Symbol*>& sensitivities,
                           Log& messages) {
  std::optional<ExperimentResult> steady;
  if (d.dynamic.start_from_steady_state) {
    ExperimentSettings settings = SettingsFor(ExperimentKind::kSteady, d, lib_dir, {});
    settings.sensitivity_parameters = sensitivities;
    steady = RunExperiment(library, settings, messages, {});
    // Stopping here keeps the Dynamic from starting at unfinished states. The result is marked as
    // a Dynamic one, so callers get the same kind whichever run failed.
    if (!steady->complete) {
      ExperimentResult failed;
      failed.kind = ExperimentKind::kDynamic;
      failed.message = "the Steady State the Dynamic run starts from: " + steady->message;
      return failed;
    }
  }
  ExperimentSettings settings = SettingsFor(ExperimentKind::kDynamic, d, lib_dir, read);
  settings.sensitivity_parameters = sensitivities;
  if (steady) {
    settings.start_states = steady->final_states;
    settings.controller_bias = steady->final_kla;
    if (!sensitivities.empty()) {
      settings.start_sensitivities = steady->final_sensitivities;
      settings.controller_bias_sensitivities = steady->final_kla_sensitivities;
    }
  }
  RunObserver* observers[] = {&observer};
  return RunExperiment(library, settings, messages, observers);
}

}  // namespace nerola::host
