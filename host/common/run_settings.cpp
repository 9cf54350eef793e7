/*
 * Formats a source position for messages and reads a sampled column between its samples by linear
 * interpolation, holding the end values outside them.
 */
#include "host/common/run_settings.h"

#include <algorithm>

namespace nerola::host {

std::string SourcePosition::ToString() const {
  std::string text = file;
  if (line > 0) {
    text += ':';
    text += std::to_string(line);
    if (column > 0) {
      text += ':';
      text += std::to_string(column);
    }
  }
  return text;
}

double TimeSeries::ValueAt(std::size_t column, double time) const {
  const std::vector<double>& v = values[column];
  if (time <= times.front()) return v.front();
  if (time >= times.back()) return v.back();
  // times[i - 1] <= time < times[i]
  const std::size_t i =
      static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
  // With times 0, 2, 2, 5 and time 2, i is 3: the value after the jump, and no zero divisor.
  const double weight = (time - times[i - 1]) / (times[i] - times[i - 1]);
  return v[i - 1] + weight * (v[i] - v[i - 1]);
}

}  // namespace nerola::host
