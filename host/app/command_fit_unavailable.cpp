// nerola fit in a program built without Ceres Solver (host/CMakeLists.txt):
// the command stays on the command line and says what turns it on, so a
// person who ran only `make run` learns which package the fit needs.
#include <ostream>

#include "host/app/commands.h"

namespace nerola::host {

int CommandFit(const FitCommandOptions& /*options*/, std::ostream& /*out*/, std::ostream& err) {
  err << "nerola: fit: this nerola was built without Ceres Solver, which the fit needs; "
         "install the Debian package libceres-dev (`make test` installs it) and build again\n";
  return kExitRunFailure;
}

}  // namespace nerola::host
