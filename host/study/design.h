// The samples of a study: the factor values of every run, drawn by the
// study's method from its seed alone, so that a study gives the same samples
// on any machine and with any number of workers. A sample's index is its
// place in the design; every method lays out its samples so that the
// analysis finds the groups it needs by index.
#ifndef NEROLA_HOST_STUDY_DESIGN_H
#define NEROLA_HOST_STUDY_DESIGN_H

#include <cstdint>
#include <vector>

#include "host/description/study_file.h"

namespace nerola::host::study {

// A generator whose every output is fixed by its seed on any platform (the
// standard library's distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed);
  std::uint64_t Next();
  double Uniform();                      // in (0, 1), never 0 or 1
  std::uint64_t Below(std::uint64_t n);  // in [0, n), without bias

 private:
  std::uint64_t state_[4];
};

// The value of factor `f` at `u` in [0, 1]: the quantile of its
// distribution (truncated to its bounds), or one of its levels.
double FactorValue(const Factor& f, double u);

// One step of a Morris trajectory: from sample `from` to `from + 1` factor
// `factor` moved by `delta` in the unit cube.
struct MorrisStep {
  int factor;
  double delta;
};

struct Design {
  Method method = Method::kLhs;
  int factors = 0;
  std::vector<std::vector<double>> values;  // [sample][factor]
  // Morris: trajectory t holds samples t*(k+1) ... t*(k+1)+k and its k steps.
  std::vector<std::vector<MorrisStep>> trajectories;
  // Sobol (Saltelli): block j holds A_j at j*BlockSize(), B_j next, then
  // AB_j^i (A_j with factor i taken from B_j) for i = 0..k-1 and, for the
  // second-order indices, BA_j^i (B_j with factor i taken from A_j).
  int sobol_base = 0;
  bool second_order = false;
  int BlockSize() const { return second_order ? 2 * factors + 2 : factors + 2; }
};

// Draws the study's samples; the study file has been checked.
Design MakeDesign(const StudyFile& study);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_DESIGN_H
