// A series looked up with the row found last time gives the position the
// full search gives, wherever the next time falls: in the same row interval,
// the next, further on, back, on a row's own time, outside the rows.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "host/settings/run_settings.h"

namespace nerola::host {
namespace {

TEST(TimeSeriesLocate, WithTheLastRowGivesWhatTheSearchGives) {
  TimeSeries series;
  series.times = {0.0, 0.25, 0.5, 1.0, 1.5, 3.0};
  // In the order a caller may ask: forward within and across intervals, a
  // jump ahead, back (a restart), on the rows' own times, outside both ends.
  const std::vector<double> asked = {0.1,  0.2,  0.3, 0.6, 1.2, 2.9,  0.05, 0.25,
                                     0.25, 1.0,  1.5, 3.0, 4.0, 0.4,  -1.0, 0.0,
                                     0.49, 0.51, 2.0, 1.9, 0.0, 0.26, 2.99, 0.24};
  std::size_t hint = 0;
  for (double t : asked) {
    SCOPED_TRACE(t);
    const TimeSeries::Position searched = series.Locate(t);
    const TimeSeries::Position hinted = series.Locate(t, hint);
    EXPECT_EQ(hinted.lower, searched.lower);
    EXPECT_EQ(hinted.held, searched.held);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(hinted.weight),
              std::bit_cast<std::uint64_t>(searched.weight));
  }
}

}  // namespace
}  // namespace nerola::host
