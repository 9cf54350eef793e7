// The state that limits an accepted step: the one with the largest weighted
// local error |w_i e_i|, counted after every step for the run's statistics.
#ifndef NEROLA_HOST_SIMULATION_LARGEST_WEIGHTED_ERROR_H
#define NEROLA_HOST_SIMULATION_LARGEST_WEIGHTED_ERROR_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

namespace nerola::host {

// The first state with the largest |w_i e_i|, or -1 when none is above 0
// (NaN counts as none). Two passes: the largest value first, two states at a
// time in the compiler's vector registers (a maximum is exact, so the order
// the pairs take does not matter, and a lane keeps its value where a NaN
// comes, as the one-by-one comparison does), then the first state that has
// it. The products are formed the same way in both passes.
inline int LargestWeightedError(std::span<const double> w, std::span<const double> e) {
  using Pair = double __attribute__((vector_size(16)));
  using PairBits = std::int64_t __attribute__((vector_size(16)));
  constexpr PairBits kMagnitude = {INT64_MAX, INT64_MAX};
  const std::size_t n = w.size();
  Pair largest = {0.0, 0.0};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair wi, ei;
    std::memcpy(&wi, &w[i], sizeof wi);
    std::memcpy(&ei, &e[i], sizeof ei);
    const Pair x = reinterpret_cast<Pair>(reinterpret_cast<PairBits>(wi * ei) & kMagnitude);
    largest = x > largest ? x : largest;
  }
  double max = largest[0] > largest[1] ? largest[0] : largest[1];
  for (; i < n; ++i) {
    const double x = std::fabs(w[i] * e[i]);
    if (x > max) max = x;
  }
  if (!(max > 0.0)) return -1;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::fabs(w[k] * e[k]) == max) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_LARGEST_WEIGHTED_ERROR_H
