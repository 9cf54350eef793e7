// Where a value of the user's came from, and the error that names it.
#ifndef NEROLA_HOST_COMMON_SOURCE_POSITION_H
#define NEROLA_HOST_COMMON_SOURCE_POSITION_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nerola::host {

// Where a value came from, for error messages: "plant.toml:12:3".
struct SourcePosition {
  std::string file;
  int line = 0;    // 1-based; 0 when unknown
  int column = 0;  // 1-based; 0 when unknown
  std::string ToString() const;
};

// The byte offset in `text` of a 1-based line and column, the column counted
// in characters (UTF-8 code points) as the TOML parser counts them. The end
// of a line (and of the text) is a place of its own; npos where the text
// has no such place.
std::size_t TextOffset(std::string_view text, std::size_t line, std::size_t column);

// A validation or syntax error in a description, one of its files or a name
// it gives. The message is complete: "plant.toml:12:3: unknown name 'mu_HH'
// (did you mean 'mu_H'?)".
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_COMMON_SOURCE_POSITION_H
