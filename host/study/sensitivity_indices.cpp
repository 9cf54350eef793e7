/*
 * Turns the outcomes of a Sobol or Morris design into sensitivity indices with bootstrap
 * intervals. Both entry points walk the outcomes group by group, relying on the order in which the
 * design lays out its runs, and drop a group as soon as one of its runs is not Usable.
 * SobolIndices collects the surviving blocks and calls Estimate on all of them, on random
 * resamples and on growing prefixes; MorrisEffects computes elementary effects per trajectory and
 * resamples those. Percentiles turns the replicates into an interval around the point estimate.
 */
#include "host/study/sensitivity_indices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "host/study/statistics.h"

namespace nerola::host::study {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Separate random streams of one seed (the design's use 1 to 3).
constexpr std::uint64_t kSobolBootstrapStream = 4, kMorrisBootstrapStream = 5;
// The convergence plot starts here: fewer blocks say nothing.
constexpr int kFirstPrefix = 8;

// The usable blocks' outputs: A, B, AB^i and BA^i by block.
struct Blocks {
  // The vectors run in parallel: position j is the same block in all of them, counted among the
  // usable blocks and not in the design. ba stays empty without second order, which Estimate takes
  // as the sign to skip s2.
  std::vector<double> a, b;
  std::vector<std::vector<double>> ab, ba;  // [factor][block]
};

struct Estimates {
  std::vector<double> s1, st, s2;
};

// Computes the indices from the blocks listed in `use`, where a bootstrap resample may name a
// block several times; each mention counts as a block of its own. `use` must not be empty.
Estimates Estimate(const Blocks& blocks, const std::vector<size_t>& use) {
  const size_t k = blocks.ab.size();
  const double n = static_cast<double>(use.size());
  Estimates e;
  double mean = 0;
  for (size_t j : use) mean += blocks.a[j] + blocks.b[j];
  mean /= 2 * n;
  double variance = 0;
  for (size_t j : use) {
    variance +=
        (blocks.a[j] - mean) * (blocks.a[j] - mean) + (blocks.b[j] - mean) * (blocks.b[j] - mean);
  }
  // The A and B outputs form one sample of 2n values, hence the divisor 2n - 1.
  variance /= 2 * n - 1;
  e.s1.assign(k, 0);
  e.st.assign(k, 0);
  // A constant output has no variance to divide by, so its indices are 0; the negated test also
  // catches NaN. s2 still gets its full length, 3 pairs for k = 3, because the caller indexes it
  // by pair.
  if (!(variance > 0)) {
    e.s2.assign(blocks.ba.empty() ? 0 : k * (k - 1) / 2, 0);
    return e;
  }
  for (size_t i = 0; i < k; ++i) {
    double first = 0, total = 0;
    for (size_t j : use) {
      const double fa = blocks.a[j] - mean, fb = blocks.b[j] - mean, fab = blocks.ab[i][j] - mean;
      // AB^i differs from A in factor i alone, so a factor without influence gives fab = fa and
      // adds nothing to either sum.
      first += fb * (fab - fa);
      total += (fa - fab) * (fa - fab);
    }
    e.s1[i] = first / n / variance;
    e.st[i] = total / (2 * n) / variance;
  }
  if (blocks.ba.empty()) return e;
  // BA^i and AB^j share factors i and j and nothing else, so their
  // covariance is the closed variance V_i + V_j + V_ij.
  for (size_t i = 0; i < k; ++i) {
    for (size_t l = i + 1; l < k; ++l) {
      double closed = 0;
      for (size_t j : use) closed += (blocks.ba[i][j] - mean) * (blocks.ab[l][j] - mean);
      // Removing both first-order parts leaves the interaction: a closed share of 0.7 with s1 of
      // 0.3 and 0.2 gives 0.2. Pushing in loop order yields the pair order of SobolResult::s2.
      e.s2.push_back(closed / n / variance - e.s1[i] - e.s1[l]);
    }
  }
  return e;
}

// Sorts `boot` in place, as Quantile needs sorted input. A confidence of 0.95 cuts 0.025 off
// either end; without replicates the bounds are NaN and the value stands alone.
Interval Percentiles(double value, std::vector<double>& boot, double confidence) {
  if (boot.empty()) return {value, kNaN, kNaN};
  std::sort(boot.begin(), boot.end());
  const double tail = (1 - confidence) / 2;
  return {value, Quantile(boot, tail), Quantile(boot, 1 - tail)};
}

}  // namespace

bool Usable(const std::optional<RunOutcome>& o, size_t output) {
  return o && o->status == RunStatus::kOk && output < o->outputs.size() &&
         std::isfinite(o->outputs[output]);
}

SobolResult SobolIndices(const Design& design, const Outcomes& outcomes, size_t output,
                         int bootstrap, double confidence, std::uint64_t seed) {
  SobolResult result;
  const int k = design.factors, size = design.BlockSize();
  Blocks blocks;
  blocks.ab.resize(k);
  if (design.second_order) blocks.ba.resize(k);
  std::vector<int> design_block;  // of each usable block
  for (int j = 0; j < design.sobol_base; ++j) {
    // A block is a run of consecutive samples: A, B, the k AB^i, then the k BA^i if second order
    // is on. With k = 3 these are offsets 0, 1, 2 to 4 and 5 to 7.
    const size_t first = static_cast<size_t>(j) * size;
    bool whole = true;
    for (int s = 0; s < size; ++s) whole = whole && Usable(outcomes[first + s], output);
    if (!whole) {
      ++result.blocks_dropped;
      continue;
    }
    design_block.push_back(j);
    blocks.a.push_back(outcomes[first]->outputs[output]);
    blocks.b.push_back(outcomes[first + 1]->outputs[output]);
    for (int i = 0; i < k; ++i) blocks.ab[i].push_back(outcomes[first + 2 + i]->outputs[output]);
    for (int i = 0; i < k && design.second_order; ++i)
      blocks.ba[i].push_back(outcomes[first + 2 + k + i]->outputs[output]);
  }
  result.blocks_used = static_cast<int>(blocks.a.size());
  const size_t pairs = design.second_order ? static_cast<size_t>(k * (k - 1) / 2) : 0;
  // NaN marks the indices as unknown, yet the vectors keep their full length so that they can be
  // indexed by factor and pair. The convergence list stays empty.
  if (result.blocks_used < 2) {
    result.s1.assign(k, {kNaN, kNaN, kNaN});
    result.st.assign(k, {kNaN, kNaN, kNaN});
    result.s2.assign(pairs, {kNaN, kNaN, kNaN});
    return result;
  }
  std::vector<size_t> all(blocks.a.size());
  std::iota(all.begin(), all.end(), 0);
  const Estimates point = Estimate(blocks, all);
  std::vector<std::vector<double>> boot_s1(k), boot_st(k), boot_s2(pairs);
  Random random(seed ^ (kSobolBootstrapStream << 56));
  std::vector<size_t> pick(all.size());
  for (int r = 0; r < bootstrap; ++r) {
    // Whole blocks are drawn with replacement, because the estimators pair the runs within a
    // block.
    for (size_t& p : pick) p = random.Below(all.size());
    const Estimates b = Estimate(blocks, pick);
    for (int i = 0; i < k; ++i) {
      boot_s1[i].push_back(b.s1[i]);
      boot_st[i].push_back(b.st[i]);
    }
    for (size_t q = 0; q < pairs; ++q) boot_s2[q].push_back(b.s2[q]);
  }
  for (int i = 0; i < k; ++i) {
    result.s1.push_back(Percentiles(point.s1[i], boot_s1[i], confidence));
    result.st.push_back(Percentiles(point.st[i], boot_st[i], confidence));
  }
  for (size_t q = 0; q < pairs; ++q)
    result.s2.push_back(Percentiles(point.s2[q], boot_s2[q], confidence));
  // Prefixes of the design: the first 2^m blocks of a Sobol net are
  // balanced, so each is a study with a smaller N.
  for (int n = kFirstPrefix; n <= design.sobol_base; n *= 2) {
    std::vector<size_t> use;
    // design_block is ascending, so the scan can stop at the first block from n on. Dropped blocks
    // leave fewer than n in use, which is why both numbers are stored.
    for (size_t u = 0; u < design_block.size() && design_block[u] < n; ++u) use.push_back(u);
    if (use.size() < 2) continue;
    const Estimates e = Estimate(blocks, use);
    result.convergence.push_back({n, static_cast<int>(use.size()), e.s1, e.st});
  }
  // A base of 48 gives prefixes 8, 16 and 32, so the full design is added as the last point; a
  // base of 32 already ends on itself.
  if (result.convergence.empty() || result.convergence.back().blocks != design.sobol_base)
    result.convergence.push_back({design.sobol_base, result.blocks_used, point.s1, point.st});
  return result;
}

MorrisResult MorrisEffects(const Design& design, const Outcomes& outcomes, size_t output,
                           int bootstrap, double confidence, std::uint64_t seed) {
  MorrisResult result;
  const int k = design.factors;
  // effects[t][factor] of the usable trajectories t.
  std::vector<std::vector<double>> effects;
  for (size_t t = 0; t < design.trajectories.size(); ++t) {
    // A trajectory of k steps has k + 1 runs: with k = 3, trajectory 2 covers samples 8 to 11.
    const size_t first = t * static_cast<size_t>(k + 1);
    bool whole = true;
    for (int s = 0; s <= k; ++s) whole = whole && Usable(outcomes[first + s], output);
    if (!whole) {
      ++result.trajectories_dropped;
      continue;
    }
    std::vector<double>& e = effects.emplace_back(k, 0);
    for (int s = 0; s < k; ++s) {
      const MorrisStep& step = design.trajectories[t][s];
      const double before = outcomes[first + s]->outputs[output];
      const double after = outcomes[first + s + 1]->outputs[output];
      // Stored under the factor this step moved, since step s need not move factor s.
      e[step.factor] = (after - before) / step.delta;
    }
  }
  result.trajectories_used = static_cast<int>(effects.size());
  result.factors.assign(k, MorrisEffect{kNaN, kNaN, kNaN, kNaN, kNaN});
  if (effects.empty()) return result;
  auto mu_star = [&](const std::vector<size_t>& use, int i) {
    double sum = 0;
    for (size_t t : use) sum += std::abs(effects[t][i]);
    return sum / static_cast<double>(use.size());
  };
  std::vector<size_t> all(effects.size());
  std::iota(all.begin(), all.end(), 0);
  std::vector<std::vector<double>> boot(k);
  Random random(seed ^ (kMorrisBootstrapStream << 56));
  std::vector<size_t> pick(all.size());
  // Resampling a single trajectory could only return itself, so it gets no replicates and
  // Percentiles reports NaN bounds.
  for (int r = 0; r < bootstrap && all.size() > 1; ++r) {
    for (size_t& p : pick) p = random.Below(all.size());
    for (int i = 0; i < k; ++i) boot[i].push_back(mu_star(pick, i));
  }
  const double n = static_cast<double>(effects.size());
  for (int i = 0; i < k; ++i) {
    double mu = 0;
    for (const auto& e : effects) mu += e[i];
    mu /= n;
    double ss = 0;
    for (const auto& e : effects) ss += (e[i] - mu) * (e[i] - mu);
    const Interval star = Percentiles(mu_star(all, i), boot[i], confidence);
    result.factors[i] = {mu, star.value, effects.size() > 1 ? std::sqrt(ss / (n - 1)) : 0.0,
                         star.low, star.high};
  }
  return result;
}

}  // namespace nerola::host::study
