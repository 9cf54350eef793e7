// Places of the TOML parser (line, column in characters) as byte offsets:
// multi-byte characters, the end of a line and of the text, places beyond.
#include <gtest/gtest.h>

#include <string>

#include "host/common/source_position.h"

namespace nerola::host {
namespace {

TEST(TextOffset, LinesAndCharactersBecomeBytes) {
  const std::string text = "a = 1\nb = \"\xC3\xA9t\xC3\xA9\" # x\nc = 3";  // "été"
  const struct {
    std::size_t line, column, offset;
  } cases[] = {
      {1, 1, 0},
      {1, 6, 5},  // the end of the first line
      {2, 1, 6},
      {2, 6, 11},                 // the first "é"
      {2, 7, 13},                 // after it: two bytes for one character
      {2, 9, 16},                 // the closing quote
      {3, 5, 26},                 // the last character
      {3, 6, 27},                 // the end of the text, without a line end
      {1, 7, std::string::npos},  // beyond the end of a line
      {3, 7, std::string::npos},  // beyond the end of the text
      {4, 1, std::string::npos},  // a line the text has not
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOffset(text, c.line, c.column), c.offset) << c.line << ":" << c.column;
  }
}

}  // namespace
}  // namespace nerola::host
