// The run a fit makes of its plant, as `nerola run` makes it: the Steady
// State where the Dynamic experiment starts from it, then the Dynamic with
// the steady state's end and KLa (the controller's bias), and with
// sensitivities the steady state's sensitivities of both.
#ifndef NEROLA_HOST_APP_FIT_RUN_H
#define NEROLA_HOST_APP_FIT_RUN_H

#include <filesystem>
#include <string>
#include <vector>

#include "host/common/log.h"
#include "host/description/description.h"
#include "host/loading/loader.h"
#include "host/simulation/experiment.h"
#include "plant/symbols.h"

namespace nerola::host {

// The Dynamic run's result; a Steady State that failed fails it with its
// message. `observer` watches the Dynamic run; `sensitivities` (may be
// empty) are carried through both.
ExperimentResult RunForFit(const ModelLibraryHandle& library, const std::filesystem::path& lib_dir,
                           const Description& d, const std::vector<std::string>& read,
                           RunObserver& observer,
                           const std::vector<const symbols::Symbol*>& sensitivities, Log& messages);

}  // namespace nerola::host

#endif  // NEROLA_HOST_APP_FIT_RUN_H
