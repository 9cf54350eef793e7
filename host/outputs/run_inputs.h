// What was run, for summary.json: every parameter and constant kernel input
// of the description by symbol name with its unit, and the default plant's
// value beside it, so that a report can name what differs from the default
// and a comparison what differs between runs.
#ifndef NEROLA_HOST_OUTPUTS_RUN_INPUTS_H
#define NEROLA_HOST_OUTPUTS_RUN_INPUTS_H

#include <nlohmann/json.hpp>
#include <string>

#include "host/common/run_settings.h"

namespace nerola::host {

// {"values": {name: {"value", "unit", "default", "kind": "parameter"|"input"}},
//  "series": file or null, "dynamic_days": d}
nlohmann::json InputsJson(const PlantValues& values, const PlantValues& defaults,
                          const std::string& series_file, double dynamic_days);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_RUN_INPUTS_H
