#include "host/common/number_format.h"

#include <charconv>
#include <cstdio>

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

std::string FormatSignificant(double value, int digits) {
  char buffer[kNumberBufferSize];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

}  // namespace nerola::host
