#include "host/common/log.h"

#include <ostream>

#include "frame/message_type.h"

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

void Log::LibraryMessage(void* context, int32_t type, const char* text) {
  auto* log = static_cast<Log*>(context);
  if (log == nullptr) return;
  const std::string message = std::string("library: ") + (text != nullptr ? text : "");
  switch (type) {
    case frame::kInfo:
      log->Info(message);
      break;
    case frame::kWarning:
      log->Warning(message);
      break;
    case frame::kError:
      log->Error(message);
      break;
    default:
      log->Error(message + " (message type " + std::to_string(type) + ")");
      break;
  }
}

}  // namespace nerola::host
