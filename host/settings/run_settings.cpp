#include "host/settings/run_settings.h"

#include <algorithm>

namespace nerola::host {

TimeSeries::Position TimeSeries::Locate(double time) const {
  std::size_t hint = 0;
  return Locate(time, hint);
}

TimeSeries::Position TimeSeries::Locate(double time, std::size_t& hint) const {
  if (time <= times.front()) return {0, 0, true};
  if (time >= times.back()) return {times.size() - 1, 0, true};
  // The row i with times[i - 1] <= time < times[i]: one for each time, as the
  // times increase strictly, so the hint finds the row the search finds.
  auto holds = [&](std::size_t i) {
    return i > 0 && i < times.size() && times[i - 1] <= time && time < times[i];
  };
  std::size_t i = hint;
  if (!holds(i)) {
    if (holds(i + 1)) {
      ++i;
    } else {
      i = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) -
                                   times.begin());
    }
  }
  hint = i;
  return {i - 1, (time - times[i - 1]) / (times[i] - times[i - 1]), false};
}

}  // namespace nerola::host
