// What a study's runs say, written here from the textbook estimators:
//   every method   the outputs' distribution (mean, spread, quantiles), how
//                  often each output exceeds its limit (Clopper-Pearson
//                  interval), Pearson and Spearman correlation of each output
//                  with each factor;
//   morris         elementary effects per factor: mu, mu* (mean of |EE|),
//                  sigma, over the trajectories whose runs all completed;
//   sobol          first-order (Saltelli 2010) and total (Jansen) indices
//                  with bootstrap percentile intervals, over the blocks
//                  (A, B and the k mixed samples) whose runs all completed.
// Failed runs are never dropped silently: they are counted, and a group the
// estimator needs whole is left out whole and counted too.
#ifndef NEROLA_HOST_STUDY_ANALYSIS_H
#define NEROLA_HOST_STUDY_ANALYSIS_H

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "host/description/study_file.h"
#include "host/study/design.h"
#include "host/study/study_model.h"

namespace nerola::host::study {

// The outcome of every sample of the design; nothing where no run finished.
using Outcomes = std::vector<std::optional<RunOutcome>>;

// Linear interpolation between order statistics (the sample sorted).
double Quantile(std::span<const double> sorted, double p);
double Pearson(std::span<const double> x, std::span<const double> y);
double Spearman(std::span<const double> x, std::span<const double> y);

struct SobolIndex {
  double s1 = 0, s1_low = 0, s1_high = 0;
  double st = 0, st_low = 0, st_high = 0;
};
struct SobolResult {
  std::vector<SobolIndex> factors;
  int blocks_used = 0, blocks_dropped = 0;
};
// The indices of output `output` over the design's Saltelli blocks.
SobolResult SobolIndices(const Design& design, const Outcomes& outcomes, size_t output,
                         int bootstrap, double confidence, std::uint64_t seed);

struct MorrisEffect {
  double mu = 0, mu_star = 0, sigma = 0;
};
struct MorrisResult {
  std::vector<MorrisEffect> factors;
  int trajectories_used = 0, trajectories_dropped = 0;
};
MorrisResult MorrisEffects(const Design& design, const Outcomes& outcomes, size_t output);

// Everything above for the study as study.json holds it (without the run
// times, which the caller adds).
nlohmann::json AnalyseStudy(const StudyFile& study, const Design& design, const Outcomes& outcomes);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_ANALYSIS_H
