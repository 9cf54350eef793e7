// What every reader of a user's file shares for its messages: the problems
// of one file collected with their positions and thrown together, the
// nearest known name suggested, the user's own text shown safely, and the
// names a user may set. The description reader, the study and fit files and
// the measurement files report through these.
#ifndef NEROLA_HOST_DESCRIPTION_FILE_MESSAGES_H
#define NEROLA_HOST_DESCRIPTION_FILE_MESSAGES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/source_position.h"

namespace nerola::host {

// Every problem of one file, in the order found; thrown together as a
// DescriptionError so that a user sees all of them at once.
class FileErrors {
 public:
  void Add(const SourcePosition& where, const std::string& message);
  // Lines that already carry their position (a nested reader's message).
  void AddLines(const std::string& text);
  bool empty() const { return lines_.empty(); }
  void ThrowIfAny() const;

 private:
  std::vector<std::string> lines_;
};

// Levenshtein distance between two names.
std::size_t EditDistance(std::string_view a, std::string_view b);

// " (did you mean 'x'?)" for the candidate nearest to `name`, or "" when
// none is near enough to be a likely typo.
std::string Suggestion(std::string_view name, const std::vector<std::string_view>& candidates);

// Names a user may set, in table order: the parameters and the kernel
// inputs, then the design names (suggested in either section, so a name
// written in the wrong one still finds its match).
const std::vector<std::string_view>& SettableNames();

// A piece of the user's own text, fit to be shown in a message: bytes that
// are not printable (controls, broken UTF-8) as \xNN, and cut after
// kEchoLength bytes with the full length said.
inline constexpr std::size_t kEchoLength = 64;
std::string Echo(std::string_view text);

// 'name' for messages, as Echo shows it: a name may be any text of the
// user's. Built by appending: GCC 12 warns falsely (-Wrestrict) on
// "literal" + std::string at -O3.
inline std::string Quoted(std::string_view name) {
  const std::string shown = Echo(name);
  std::string text;
  text.reserve(shown.size() + 2);
  text += '\'';
  text += shown;
  text += '\'';
  return text;
}

}  // namespace nerola::host

#endif  // NEROLA_HOST_DESCRIPTION_FILE_MESSAGES_H
