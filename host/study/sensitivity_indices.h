// The design-bound sensitivity measures, each over the groups of runs its
// design lays out (design.h):
//   sobol   first-order indices by Saltelli et al. (2010) and total indices
//           by Jansen (1999), on outputs centred on their mean over A and B;
//           second-order indices by Saltelli (2002) from the BA blocks;
//           percentile bootstrap intervals over the blocks; the indices on
//           prefixes of 2^m blocks, to see them settle as N grows;
//   morris  elementary effects per factor: mu, mu* (mean of |EE|), sigma
//           (Morris 1991, Campolongo et al. 2007), with a percentile
//           bootstrap interval of mu* over the trajectories.
// A group with a run that did not complete is left out whole and counted.
#ifndef NEROLA_HOST_STUDY_SENSITIVITY_INDICES_H
#define NEROLA_HOST_STUDY_SENSITIVITY_INDICES_H

#include <cstdint>
#include <optional>
#include <vector>

#include "host/study/design.h"
#include "host/study/study_model.h"

namespace nerola::host::study {

// The outcome of every sample of the design; nothing where no run finished.
using Outcomes = std::vector<std::optional<RunOutcome>>;

bool Usable(const std::optional<RunOutcome>& outcome, size_t output);

struct Interval {
  double value = 0, low = 0, high = 0;
};

struct SobolResult {
  std::vector<Interval> s1, st;  // per factor
  // Second order, for i < j in the order (0,1), (0,2), ..., (k-2,k-1).
  std::vector<Interval> s2;
  int blocks_used = 0, blocks_dropped = 0;
  // The point estimates over the first n design blocks, n = 2^m.
  struct Prefix {
    int blocks = 0, used = 0;
    std::vector<double> s1, st;
  };
  std::vector<Prefix> convergence;
};
// The indices of output `output` over the design's Saltelli blocks.
SobolResult SobolIndices(const Design& design, const Outcomes& outcomes, size_t output,
                         int bootstrap, double confidence, std::uint64_t seed);

struct MorrisEffect {
  double mu = 0, mu_star = 0, sigma = 0;
  double mu_star_low = 0, mu_star_high = 0;
};
struct MorrisResult {
  std::vector<MorrisEffect> factors;
  int trajectories_used = 0, trajectories_dropped = 0;
};
MorrisResult MorrisEffects(const Design& design, const Outcomes& outcomes, size_t output,
                           int bootstrap, double confidence, std::uint64_t seed);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_SENSITIVITY_INDICES_H
