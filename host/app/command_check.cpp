// nerola check DESCRIPTION: validates a description without running it,
// with the Dynamic run's length as the description gives it; or prints it
// whole, its bases resolved.
#include <ostream>

#include "host/app/commands.h"
#include "host/description/description.h"

namespace nerola::host {

int CommandCheck(const std::string& file, bool show_effective, std::ostream& out,
                 std::ostream& err) {
  try {
    const Description d = ReadDescription(file);
    if (show_effective) out << EffectiveDescriptionText(file);
    if (d.series) {
      for (const std::string& warning :
           SeriesCoverage(*d.series, kRunStartDay, kRunStartDay + d.dynamic.days)) {
        err << "nerola: warning: " << warning << '\n';
      }
    }
    if (show_effective) return kExitSuccess;
    out << file << ": valid (" << d.params.size() << " parameters, " << d.states.size()
        << " initial states, " << d.kernel_inputs.size() << " kernel inputs"
        << (d.series ? ", series " + d.series->file : std::string()) << ")\n";
    return kExitSuccess;
  } catch (const DescriptionError& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitDescriptionError;
  }
}

}  // namespace nerola::host
