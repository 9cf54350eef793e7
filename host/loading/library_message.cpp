/*
 * Passes a library's message to the host's log at the level its type names; the context must be
 * the Log itself, as the cast cannot check it, and null drops the message.
 */
#include "host/loading/library_message.h"

#include <string>

#include "frame/message_type.h"
#include "host/common/log.h"

namespace nerola::host {

void LogLibraryMessage(void* context, int32_t type, const char* text) {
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
    // An unknown type is logged as an error with its number, so it is not lost.
    default:
      log->Error(message + " (message type " + std::to_string(type) + ")");
      break;
  }
}

}  // namespace nerola::host
