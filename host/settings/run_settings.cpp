/*
 * Binary search from a time to its rows and interpolation weight.
 */
#include "host/settings/run_settings.h"

#include <algorithm>

namespace nerola::host {

TimeSeries::Position TimeSeries::Locate(double time) const {
  // Needs at least one row; the edge returns keep i - 1 and i valid below.
  if (time <= times.front()) return {0, 0, true};
  if (time >= times.back()) return {times.size() - 1, 0, true};
  // times[i - 1] <= time < times[i]
  const std::size_t i =
      static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
  return {i - 1, (time - times[i - 1]) / (times[i] - times[i - 1]), false};
}

}  // namespace nerola::host
