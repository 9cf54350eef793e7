/*
 * Copies one description's sections into the settings of one experiment. The plant, series and
 * control are handed over as pointers into the description, the rest by value.
 */
#include "host/app/experiment_settings.h"

#include <utility>

namespace nerola::host {

ExperimentSettings SettingsFor(ExperimentKind kind, const Description& description,
                               const std::filesystem::path& lib_dir,
                               std::vector<std::string> also_read) {
  ExperimentSettings settings;
  settings.kind = kind;
  settings.plant = &description;
  settings.series = description.series ? &*description.series : nullptr;
  settings.solver = description.solver;
  // With max_days 300 and days 14, a Steady State gets 300 and a Dynamic 14.
  settings.days =
      kind == ExperimentKind::kSteady ? description.steady.max_days : description.dynamic.days;
  settings.steady_tolerance = description.steady.tolerance;
  settings.output_interval = description.output.interval;
  settings.variables = std::move(also_read);
  settings.lib_dir = lib_dir;
  settings.limits = description.limits;
  settings.control = &description.control;
  return settings;
}

}  // namespace nerola::host
