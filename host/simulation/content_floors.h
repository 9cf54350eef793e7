// The check after every accepted step that no content has gone below its
// floor (minus its absolute tolerance; minus infinity for a state that is
// no content), over the whole state without a branch per state.
#ifndef NEROLA_HOST_SIMULATION_CONTENT_FLOORS_H
#define NEROLA_HOST_SIMULATION_CONTENT_FLOORS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nerola::host {

// The first state with y[i] < floors[i], or y.size() when there is none.
// A quick pass first, which the compiler runs two states at a time: y is
// below its floor only where y - floor is negative (the difference of two
// distinct doubles is never zero), so no sign bit set means none is; a sign
// bit set where nothing is below (an infinite or NaN state) only sends the
// check on to the exact pass.
inline std::size_t FirstBelowFloor(std::span<const double> y, std::span<const double> floors) {
  const std::size_t n = y.size();
  std::uint64_t signs = 0;
  for (std::size_t i = 0; i < n; ++i) signs |= std::bit_cast<std::uint64_t>(y[i] - floors[i]);
  if ((signs >> 63) == 0) return n;
  for (std::size_t i = 0; i < n; ++i) {
    if (y[i] < floors[i]) return i;
  }
  return n;
}

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_CONTENT_FLOORS_H
