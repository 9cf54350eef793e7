// How a command's failures become its exit status and its message: bad
// input (a description, fit or study file, an option) is status 2, anything
// else that stops it (a library that does not load, a run or a write that
// fails) status 1, each written as one "nerola: ..." line. Every command runs
// its stages through this, so they all answer the same way, and an
// unexpected exception never ends the program without a word.
#ifndef NEROLA_HOST_APP_EXIT_STATUS_H
#define NEROLA_HOST_APP_EXIT_STATUS_H

#include <exception>
#include <ostream>
#include <string_view>

#include "host/app/commands.h"
#include "host/common/source_position.h"

namespace nerola::host {

// Runs `stage`, which returns the command's exit status (kExitSuccess to go
// on), and returns that or the status of the exception it threw. `input`
// (a file's name) goes before a bad-input message that does not name its
// file itself.
template <class Stage>
int ExitStatusOf(std::ostream& err, Stage&& stage, std::string_view input = {}) {
  try {
    return stage();
  } catch (const DescriptionError& e) {
    err << "nerola: ";
    if (!input.empty()) err << input << ": ";
    err << e.what() << '\n';
    return kExitDescriptionError;
  } catch (const std::exception& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitRunFailure;
  }
}

}  // namespace nerola::host

#endif  // NEROLA_HOST_APP_EXIT_STATUS_H
