// Where a value of the user's came from, and the error that names it.
#ifndef NEROLA_HOST_COMMON_SOURCE_POSITION_H
#define NEROLA_HOST_COMMON_SOURCE_POSITION_H

#include <stdexcept>
#include <string>

namespace nerola::host {

// Where a value came from, for error messages: "plant.toml:12:3".
struct SourcePosition {
  std::string file;
  int line = 0;    // 1-based; 0 when unknown
  int column = 0;  // 1-based; 0 when unknown
  std::string ToString() const;
};

// A validation or syntax error in a description, one of its files or a name
// it gives. The message is complete: "plant.toml:12:3: unknown name 'mu_HH'
// (did you mean 'mu_H'?)".
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_COMMON_SOURCE_POSITION_H
