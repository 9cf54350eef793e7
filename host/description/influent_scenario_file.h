// Scenario files of `nerola influent` (TOML):
//
//   [influent]
//   description = "nerola3.toml"   # its series is the dry weather; default: the default plant
//   seed = 7
//   [[rain]]                       # and [[storm]], which adds flush_hours, flush_factor
//   start = 4.25                   # d
//   duration = 0.5                 # d
//   volume = 600                   # m3
//   variability = 0.3
//   [temperature]
//   step = { day = 7, to = 12, ramp_hours = 1 }
//   # or seasonal = { mean = 15, amplitude = 4, warmest_day = 200 }
//
// and the description text that runs a series written by it.
#ifndef NEROLA_HOST_DESCRIPTION_INFLUENT_SCENARIO_FILE_H
#define NEROLA_HOST_DESCRIPTION_INFLUENT_SCENARIO_FILE_H

#include <filesystem>
#include <string>

#include "host/settings/influent_scenario.h"

namespace nerola::host {

// Throws DescriptionError listing every problem with its position.
InfluentScenario ReadInfluentScenario(const std::filesystem::path& file);
InfluentScenario ParseInfluentScenario(const std::string& text, const std::string& name);

// `text`, a description, with its [inputs.series] file set to `series_file`
// (the key added where there is none). `name` is used in messages.
std::string WithSeriesFile(const std::string& text, const std::string& name,
                           const std::string& series_file);

}  // namespace nerola::host

#endif  // NEROLA_HOST_DESCRIPTION_INFLUENT_SCENARIO_FILE_H
