// What was run, for summary.json: every parameter and constant kernel input
// of the description by symbol name with its unit, and the default plant's
// value beside it, so that a report can name what differs from the default
// and a comparison what differs between runs.
#ifndef NEROLA_HOST_OUTPUTS_RUN_INPUTS_H
#define NEROLA_HOST_OUTPUTS_RUN_INPUTS_H

#include <nlohmann/json.hpp>
#include <string>

#include "host/settings/run_settings.h"

namespace nerola::host {

// {"values": {name: {"value", "unit", "default", "kind": "parameter"|"input"}},
//  "dynamic_days": d}. The series is not named: the same inputs from another
// file are the same run.
nlohmann::json InputsJson(const PlantValues& values, const PlantValues& defaults,
                          double dynamic_days);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_RUN_INPUTS_H
