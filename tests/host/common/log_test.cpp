// The log's quiet mode drops only notes.
#include "host/common/log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nerola::host {
namespace {

TEST(Log, QuietDropsOnlyNotes) {
  std::ostringstream text;
  Log log(text, /*quiet_info=*/true);
  log.Info("note");
  log.Warning("careful");
  EXPECT_EQ(text.str(), "nerola: warning: careful\n");
}

}  // namespace
}  // namespace nerola::host
