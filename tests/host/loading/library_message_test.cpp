// Library messages reach the host's log with their severity.
#include "host/loading/library_message.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/common/log.h"

namespace nerola::host {
namespace {

struct MessageCase {
  int type;
  const char* expected_line;
  int warnings;
  int errors;
};

class LibraryMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(LibraryMessages, KeepTheirSeverity) {
  const MessageCase& c = GetParam();
  std::ostringstream text;
  Log log(text);
  LogLibraryMessage(&log, c.type, "tank dry");
  EXPECT_EQ(text.str(), c.expected_line);
  EXPECT_EQ(log.warnings(), c.warnings);
  EXPECT_EQ(log.errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Types, LibraryMessages,
    ::testing::Values(MessageCase{0, "nerola: library: tank dry\n", 0, 0},
                      MessageCase{1, "nerola: warning: library: tank dry\n", 1, 0},
                      MessageCase{2, "nerola: error: library: tank dry\n", 0, 1},
                      // An unknown type is not lost: an error with its number.
                      MessageCase{7, "nerola: error: library: tank dry (message type 7)\n", 0, 1}));

}  // namespace
}  // namespace nerola::host
