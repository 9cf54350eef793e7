#include "host/common/number_format.h"

#include <charconv>

namespace nerola::host {
namespace {
// Long enough for any double in either form.
constexpr int kNumberBufferSize = 32;
}  // namespace

std::string FormatRoundTrip(double value) {
  char buffer[kNumberBufferSize];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// std::to_chars in the general format gives what printf's "%.*g" gives, in
// the C locale always and without printf's parsing of a format.
std::string FormatSignificant(double value, int digits) {
  char buffer[kNumberBufferSize];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, result.ptr);
}

}  // namespace nerola::host
