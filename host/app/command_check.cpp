// nerola check DESCRIPTION: validates a description without running it,
// with the Dynamic run's length as the description gives it: every check
// `nerola run` makes before it runs, so that what check passes, run starts;
// or prints it whole, its bases resolved.
#include <optional>
#include <ostream>

#include "host/app/commands.h"
#include "host/app/run_plan.h"
#include "host/common/log.h"
#include "host/description/description.h"
#include "host/loading/loader.h"

namespace nerola::host {

int CommandCheck(const std::string& file, bool show_effective, std::ostream& out,
                 std::ostream& err) {
  Log log(err, /*quiet_info=*/true);
  RunPlan plan;
  try {
    plan.description = ReadDescription(file);
    if (show_effective) out << EffectiveDescriptionText(file);
    // Both experiments, as a run without options: the row budget.
    ChooseExperiments(plan, "both", 0);
    for (const std::string& gap : SeriesGaps(plan)) log.Warning(gap);
    if (show_effective) return kExitSuccess;
  } catch (const DescriptionError& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitDescriptionError;
  }
  // The plug-ins each experiment needs and the output variables, as the run
  // resolves them, where the plant library is at hand.
  plan.lib_dir = DefaultLibraryDirectory();
  try {
    const ModelLibraryHandle library(plan.lib_dir, kPlantLibraryName, plant::kArrayCounts);
    Preflight(library, plan, log);
  } catch (const DescriptionError& e) {
    err << "nerola: " << file << ": " << e.what() << '\n';
    return kExitDescriptionError;
  } catch (const LoadError& e) {
    log.Warning(std::string("the plug-ins and output variables are not checked: ") + e.what());
  }
  const Description& d = plan.description;
  out << file << ": valid (" << d.params.size() << " parameters, " << d.states.size()
      << " initial states, " << d.kernel_inputs.size() << " kernel inputs"
      << (d.series ? ", series " + d.series->file : std::string()) << ")\n";
  return kExitSuccess;
}

}  // namespace nerola::host
