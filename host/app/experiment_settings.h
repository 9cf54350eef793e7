// An experiment's settings as a description gives them: the one place where
// the description's sections become what a run is given.
#ifndef NEROLA_HOST_APP_EXPERIMENT_SETTINGS_H
#define NEROLA_HOST_APP_EXPERIMENT_SETTINGS_H

#include <filesystem>

#include "host/description/description.h"
#include "host/simulation/experiment.h"

namespace nerola::host {

// The plant values, series, solver, length (the Dynamic's days, the Steady
// State's day limit), steady tolerance, output interval and the variables
// `also_read` (what the observers read). `description` must outlive the run.
ExperimentSettings SettingsFor(ExperimentKind kind, const Description& description,
                               const std::filesystem::path& lib_dir,
                               std::vector<std::string> also_read = {});

}  // namespace nerola::host

#endif  // NEROLA_HOST_APP_EXPERIMENT_SETTINGS_H
