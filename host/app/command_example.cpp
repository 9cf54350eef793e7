// nerola example: prints the default description, to copy and edit.
#include <ostream>

#include "host/app/commands.h"
#include "host/description/description.h"

namespace nerola::host {

int CommandExample(std::ostream& out) {
  out << DefaultDescriptionText();
  return kExitSuccess;
}

}  // namespace nerola::host
