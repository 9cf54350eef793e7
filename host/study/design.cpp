#include "host/study/design.h"

#include <algorithm>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/triangular.hpp>
#include <boost/random/sobol.hpp>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace nerola::host::study {
namespace {

constexpr double kTwoToMinus53 = 0x1.0p-53;

std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t Rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Separate streams for the separate uses of one seed, so that adding a use
// does not move the samples of another.
enum Stream : std::uint64_t { kLatinStream = 1, kMorrisStream = 2, kSobolShiftStream = 3 };

template <typename D>
double Truncated(const D& d, const Factor& f, double u) {
  const double lo = std::isfinite(f.min) ? boost::math::cdf(d, f.min) : 0.0;
  const double hi = std::isfinite(f.max) ? boost::math::cdf(d, f.max) : 1.0;
  const double p = lo + u * (hi - lo);
  if (p <= 0) return f.min;
  if (p >= 1) return f.max;
  return std::clamp(boost::math::quantile(d, p), f.min, f.max);
}

double Bounded(const Factor& f, double value, double u) {
  if (u <= 0) return f.min;
  if (u >= 1) return f.max;
  return std::clamp(value, f.min, f.max);
}

Design Grid(const StudyFile& study) {
  Design design;
  const int k = static_cast<int>(study.factors.size());
  std::vector<std::vector<double>> levels(k);
  for (int i = 0; i < k; ++i) {
    const Factor& f = study.factors[i];
    if (f.distribution == Distribution::kLevels) {
      levels[i] = f.levels;
      continue;
    }
    for (int j = 0; j < study.levels; ++j) {
      levels[i].push_back(FactorValue(f, static_cast<double>(j) / (study.levels - 1)));
    }
  }
  // The last factor varies fastest.
  std::vector<size_t> at(k, 0);
  while (true) {
    std::vector<double> row(k);
    for (int i = 0; i < k; ++i) row[i] = levels[i][at[i]];
    design.values.push_back(std::move(row));
    int i = k - 1;
    while (i >= 0 && ++at[i] == levels[i].size()) at[i--] = 0;
    if (i < 0) break;
  }
  return design;
}

Design Latin(const StudyFile& study) {
  Design design;
  const int n = study.samples, k = static_cast<int>(study.factors.size());
  Random random(study.seed ^ (kLatinStream << 56));
  design.values.assign(n, std::vector<double>(k));
  std::vector<int> strata(n);
  for (int i = 0; i < k; ++i) {
    std::iota(strata.begin(), strata.end(), 0);
    for (int j = n - 1; j > 0; --j) std::swap(strata[j], strata[random.Below(j + 1)]);
    for (int j = 0; j < n; ++j) {
      design.values[j][i] = FactorValue(study.factors[i], (strata[j] + random.Uniform()) / n);
    }
  }
  return design;
}

// Trajectories on the grid {0, 1/(p-1), ..., 1} of p levels (p even) with
// the step p / (2 (p - 1)), which is p/2 grid intervals (Morris 1991): each
// trajectory starts at a random level of the lower half, from which the
// step stays on the grid, moves every factor once in a random order, up or
// down at random. Positions are counted in grid intervals, so that every
// point is a level exactly (the ends are 0 and 1, not rounded sums).
Design Morris(const StudyFile& study) {
  Design design;
  const int r = study.samples, k = static_cast<int>(study.factors.size()), p = study.levels;
  const int step = p / 2;
  // A level's position in the unit interval, correctly rounded.
  const auto at = [p](int level) { return static_cast<double>(level) / (p - 1); };
  Random random(study.seed ^ (kMorrisStream << 56));
  for (int t = 0; t < r; ++t) {
    std::vector<int> level(k);
    std::vector<int> up(k);
    for (int i = 0; i < k; ++i) {
      level[i] = static_cast<int>(random.Below(p - step));
      up[i] = static_cast<int>(random.Below(2));
      if (!up[i]) level[i] += step;  // start high, step down
    }
    std::vector<int> order(k);
    std::iota(order.begin(), order.end(), 0);
    for (int j = k - 1; j > 0; --j) std::swap(order[j], order[random.Below(j + 1)]);
    std::vector<MorrisStep> steps;
    auto push = [&] {
      std::vector<double> row(k);
      for (int i = 0; i < k; ++i) row[i] = FactorValue(study.factors[i], at(level[i]));
      design.values.push_back(std::move(row));
    };
    push();
    for (int i : order) {
      const int move = up[i] ? step : -step;
      level[i] += move;
      steps.push_back({i, at(move)});
      push();
    }
    design.trajectories.push_back(std::move(steps));
  }
  return design;
}

// Saltelli's scheme on a 2k-dimensional Sobol sequence: the first k
// coordinates are A, the last k are B. The first 2^m points of the sequence,
// counted from index 0 (the origin), form a net: every coordinate has
// exactly one point in each of 2^m equal bins. Boost's generator yields the
// sequence from index 1, so the origin is put first. The sequence is
// unscrambled, so every coordinate gets a random digital shift (an
// exclusive-or with a number drawn from the seed), which keeps the net's
// stratification and moves its points off the cube's faces.
Design Sobol(const StudyFile& study) {
  Design design;
  const int n = study.samples, k = static_cast<int>(study.factors.size());
  design.sobol_base = n;
  design.second_order = study.second_order;
  boost::random::sobol sequence(2 * k);
  Random random(study.seed ^ (kSobolShiftStream << 56));
  std::vector<std::uint64_t> shift(2 * k);
  for (auto& s : shift) s = random.Next();
  std::vector<double> point(2 * k);
  for (int j = 0; j < n; ++j) {
    for (int d = 0; d < 2 * k; ++d) {
      const std::uint64_t index_bits = j == 0 ? 0 : sequence();
      const std::uint64_t bits = index_bits ^ shift[d];
      point[d] = (static_cast<double>(bits >> 11) + 0.5) * kTwoToMinus53;
    }
    std::vector<double> a(k), b(k);
    for (int i = 0; i < k; ++i) {
      a[i] = FactorValue(study.factors[i], point[i]);
      b[i] = FactorValue(study.factors[i], point[k + i]);
    }
    design.values.push_back(a);
    design.values.push_back(b);
    for (int i = 0; i < k; ++i) {
      std::vector<double> ab = a;
      ab[i] = b[i];
      design.values.push_back(std::move(ab));
    }
    for (int i = 0; i < k && study.second_order; ++i) {
      std::vector<double> ba = b;
      ba[i] = a[i];
      design.values.push_back(std::move(ba));
    }
  }
  return design;
}

}  // namespace

Random::Random(std::uint64_t seed) {
  for (auto& s : state_) s = SplitMix(seed);
}

// xoshiro256**.
std::uint64_t Random::Next() {
  const std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = Rotate(state_[3], 45);
  return result;
}

double Random::Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * kTwoToMinus53; }

std::uint64_t Random::Below(std::uint64_t n) {
  // Rejects the top partial copy of [0, n) so that every value is as likely.
  const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % n);
  std::uint64_t x;
  do x = Next();
  while (x >= limit);
  return x % n;
}

double FactorValue(const Factor& f, double u) {
  switch (f.distribution) {
    // The ends of the unit interval are the declared bounds exactly, and no
    // rounding of the transform may step outside them: the description
    // checks the value against ranges that often end at a bound.
    case Distribution::kUniform:
      return Bounded(f, f.min + u * (f.max - f.min), u);
    case Distribution::kLogUniform:
      return Bounded(f, std::exp(std::log(f.min) + u * (std::log(f.max) - std::log(f.min))), u);
    case Distribution::kTriangular:
      return Truncated(boost::math::triangular_distribution<double>(f.min, f.mode, f.max), f, u);
    case Distribution::kNormal:
      return Truncated(boost::math::normal_distribution<double>(f.mean, f.sd), f, u);
    case Distribution::kLogNormal:
      return Truncated(boost::math::lognormal_distribution<double>(f.mean, f.sd), f, u);
    case Distribution::kLevels: {
      const size_t n = f.levels.size();
      return f.levels[std::min(n - 1, static_cast<size_t>(u * n))];
    }
  }
  throw std::logic_error("unknown distribution");
}

Design MakeDesign(const StudyFile& study) {
  Design design;
  switch (study.method) {
    case Method::kGrid:
      design = Grid(study);
      break;
    case Method::kLhs:
      design = Latin(study);
      break;
    case Method::kMorris:
      design = Morris(study);
      break;
    case Method::kSobol:
      design = Sobol(study);
      break;
  }
  design.method = study.method;
  design.factors = static_cast<int>(study.factors.size());
  return design;
}

}  // namespace nerola::host::study
