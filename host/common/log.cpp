/*
 * Prefixes messages by severity and flushes after each one, so none waits in the buffer. Quiet
 * mode drops only info; warnings and errors are still written and counted.
 */
#include "host/common/log.h"

#include <ostream>

namespace nerola::host {
Log::Log(std::ostream& out, bool quiet_info) : out_(out), quiet_info_(quiet_info) {}

void Log::Write(Severity severity, std::string_view text) {
  switch (severity) {
    case Severity::kInfo:
      if (quiet_info_) return;
      out_ << "nerola: " << text << '\n';
      break;
    case Severity::kWarning:
      ++warnings_;
      out_ << "nerola: warning: " << text << '\n';
      break;
    case Severity::kError:
      ++errors_;
      out_ << "nerola: error: " << text << '\n';
      break;
  }
  out_.flush();
}

}  // namespace nerola::host
