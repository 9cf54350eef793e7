// The host's log on standard error: its own notes and the libraries'
// messages (loading/library_message.h), each with its severity.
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

 private:
  std::ostream& out_;
  bool quiet_info_;
  int warnings_ = 0;
  int errors_ = 0;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOG_H
