// The host's log on standard error: its own notes and the libraries'
// messages, each with its severity.
#ifndef NEROLA_HOST_LOG_H
#define NEROLA_HOST_LOG_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace nerola::host {

enum class Severity { kInfo, kWarning, kError };

class Log {
 public:
  explicit Log(std::ostream& out, bool quiet_info = false);

  void Write(Severity severity, std::string_view text);
  void Info(std::string_view text) { Write(Severity::kInfo, text); }
  void Warning(std::string_view text) { Write(Severity::kWarning, text); }
  void Error(std::string_view text) { Write(Severity::kError, text); }

  int warnings() const { return warnings_; }
  int errors() const { return errors_; }

  // The HostMessage callback of a model record; `context` is the Log.
  // Library message types: 0 info, 1 warning, 2 error; others are reported
  // as errors with their number.
  static void LibraryMessage(void* context, int32_t type, const char* text);

 private:
  std::ostream& out_;
  bool quiet_info_;
  int warnings_ = 0;
  int errors_ = 0;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOG_H
