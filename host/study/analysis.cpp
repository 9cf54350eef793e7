#include "host/study/analysis.h"

#include <algorithm>
#include <boost/math/distributions/beta.hpp>
#include <cmath>
#include <numeric>

namespace nerola::host::study {
namespace {

constexpr double kQuantiles[] = {0.05, 0.25, 0.5, 0.75, 0.95};
constexpr std::uint64_t kBootstrapStream = 4;

nlohmann::json Number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

bool Usable(const std::optional<RunOutcome>& o, size_t output) {
  return o && o->status == RunStatus::kOk && output < o->outputs.size() &&
         std::isfinite(o->outputs[output]);
}

std::vector<double> Ranks(std::span<const double> x) {
  std::vector<size_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  std::vector<double> ranks(x.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]]) ++j;
    const double average = (static_cast<double>(i) + static_cast<double>(j)) / 2 + 1;
    for (size_t t = i; t <= j; ++t) ranks[order[t]] = average;
    i = j + 1;
  }
  return ranks;
}

// Clopper-Pearson interval of a binomial proportion.
std::pair<double, double> ProportionInterval(int hits, int n, double confidence) {
  if (n == 0) return {0, 1};
  const double alpha = 1 - confidence;
  const double low = hits == 0 ? 0.0 : boost::math::ibeta_inv(hits, n - hits + 1, alpha / 2);
  const double high = hits == n ? 1.0 : boost::math::ibeta_inv(hits + 1, n - hits, 1 - alpha / 2);
  return {low, high};
}

// Sobol estimates over the blocks `use` (indices into the usable blocks).
struct Blocks {
  std::vector<double> a, b;
  std::vector<std::vector<double>> ab;  // [factor][block]
};

void Estimate(const Blocks& blocks, const std::vector<size_t>& use, std::vector<double>& s1,
              std::vector<double>& st) {
  const size_t k = blocks.ab.size();
  const double n = static_cast<double>(use.size());
  double mean = 0;
  for (size_t j : use) mean += blocks.a[j] + blocks.b[j];
  mean /= 2 * n;
  double variance = 0;
  for (size_t j : use) {
    variance +=
        (blocks.a[j] - mean) * (blocks.a[j] - mean) + (blocks.b[j] - mean) * (blocks.b[j] - mean);
  }
  variance /= 2 * n - 1;
  s1.assign(k, 0);
  st.assign(k, 0);
  for (size_t i = 0; i < k; ++i) {
    double first = 0, total = 0;
    for (size_t j : use) {
      const double fa = blocks.a[j] - mean, fb = blocks.b[j] - mean, fab = blocks.ab[i][j] - mean;
      first += fb * (fab - fa);
      total += (fa - fab) * (fa - fab);
    }
    s1[i] = variance > 0 ? first / n / variance : 0;
    st[i] = variance > 0 ? total / (2 * n) / variance : 0;
  }
}

}  // namespace

double Quantile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return std::nan("");
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const size_t lo = static_cast<size_t>(std::floor(h));
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

double Pearson(std::span<const double> x, std::span<const double> y) {
  const size_t n = x.size();
  if (n < 2) return std::nan("");
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
  const double my = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : std::nan("");
}

double Spearman(std::span<const double> x, std::span<const double> y) {
  const std::vector<double> rx = Ranks(x), ry = Ranks(y);
  return Pearson(rx, ry);
}

SobolResult SobolIndices(const Design& design, const Outcomes& outcomes, size_t output,
                         int bootstrap, double confidence, std::uint64_t seed) {
  SobolResult result;
  const int k = design.factors, size = design.BlockSize();
  Blocks blocks;
  blocks.ab.resize(k);
  for (int j = 0; j < design.sobol_base; ++j) {
    const size_t first = static_cast<size_t>(j) * size;
    bool whole = true;
    for (int s = 0; s < size; ++s) whole = whole && Usable(outcomes[first + s], output);
    if (!whole) {
      ++result.blocks_dropped;
      continue;
    }
    blocks.a.push_back(outcomes[first]->outputs[output]);
    blocks.b.push_back(outcomes[first + 1]->outputs[output]);
    for (int i = 0; i < k; ++i) blocks.ab[i].push_back(outcomes[first + 2 + i]->outputs[output]);
  }
  result.blocks_used = static_cast<int>(blocks.a.size());
  result.factors.assign(k, SobolIndex{});
  if (result.blocks_used < 2) {
    for (SobolIndex& f : result.factors) f = {NAN, NAN, NAN, NAN, NAN, NAN};
    return result;
  }
  std::vector<size_t> all(blocks.a.size());
  std::iota(all.begin(), all.end(), 0);
  std::vector<double> s1, st;
  Estimate(blocks, all, s1, st);
  std::vector<std::vector<double>> boot_s1(k), boot_st(k);
  Random random(seed ^ (kBootstrapStream << 56));
  std::vector<size_t> pick(all.size());
  for (int r = 0; r < bootstrap; ++r) {
    for (size_t& p : pick) p = random.Below(all.size());
    std::vector<double> b1, bt;
    Estimate(blocks, pick, b1, bt);
    for (int i = 0; i < k; ++i) {
      boot_s1[i].push_back(b1[i]);
      boot_st[i].push_back(bt[i]);
    }
  }
  const double tail = (1 - confidence) / 2;
  for (int i = 0; i < k; ++i) {
    std::sort(boot_s1[i].begin(), boot_s1[i].end());
    std::sort(boot_st[i].begin(), boot_st[i].end());
    result.factors[i] = {s1[i], Quantile(boot_s1[i], tail), Quantile(boot_s1[i], 1 - tail),
                         st[i], Quantile(boot_st[i], tail), Quantile(boot_st[i], 1 - tail)};
  }
  return result;
}

MorrisResult MorrisEffects(const Design& design, const Outcomes& outcomes, size_t output) {
  MorrisResult result;
  const int k = design.factors;
  std::vector<std::vector<double>> effects(k);
  for (size_t t = 0; t < design.trajectories.size(); ++t) {
    const size_t first = t * static_cast<size_t>(k + 1);
    bool whole = true;
    for (int s = 0; s <= k; ++s) whole = whole && Usable(outcomes[first + s], output);
    if (!whole) {
      ++result.trajectories_dropped;
      continue;
    }
    ++result.trajectories_used;
    for (int s = 0; s < k; ++s) {
      const MorrisStep& step = design.trajectories[t][s];
      const double before = outcomes[first + s]->outputs[output];
      const double after = outcomes[first + s + 1]->outputs[output];
      effects[step.factor].push_back((after - before) / step.delta);
    }
  }
  result.factors.assign(k, MorrisEffect{});
  for (int i = 0; i < k; ++i) {
    const std::vector<double>& e = effects[i];
    const double n = static_cast<double>(e.size());
    if (e.empty()) {
      result.factors[i] = {NAN, NAN, NAN};
      continue;
    }
    double mu = 0, mu_star = 0;
    for (double v : e) {
      mu += v;
      mu_star += std::abs(v);
    }
    mu /= n;
    mu_star /= n;
    double ss = 0;
    for (double v : e) ss += (v - mu) * (v - mu);
    result.factors[i] = {mu, mu_star, e.size() > 1 ? std::sqrt(ss / (n - 1)) : 0.0};
  }
  return result;
}

nlohmann::json AnalyseStudy(const StudyFile& study, const Design& design,
                            const Outcomes& outcomes) {
  nlohmann::json j;
  const size_t k = study.factors.size(), m = study.outputs.size();
  int ok = 0, failed = 0, crashed = 0, finished = 0;
  nlohmann::json failures = nlohmann::json::array();
  for (size_t s = 0; s < outcomes.size(); ++s) {
    if (!outcomes[s]) continue;
    ++finished;
    const RunOutcome& o = *outcomes[s];
    if (o.status == RunStatus::kOk) {
      ++ok;
      continue;
    }
    (o.status == RunStatus::kFailed ? failed : crashed)++;
    failures.push_back({{"sample", s},
                        {"status", RunStatusName(o.status)},
                        {"message", o.message},
                        {"values", design.values[s]}});
  }
  j["runs"] = {{"samples", outcomes.size()},
               {"finished", finished},
               {"ok", ok},
               {"failed", failed},
               {"crashed", crashed},
               {"complete", finished == static_cast<int>(outcomes.size())}};
  j["failures"] = failures;

  // The samples themselves, by column, for the page's plots.
  nlohmann::json columns = nlohmann::json::object();
  nlohmann::json factor_columns = nlohmann::json::array(), output_columns = nlohmann::json::array();
  for (size_t f = 0; f < k; ++f) {
    nlohmann::json c = nlohmann::json::array();
    for (size_t s = 0; s < outcomes.size(); ++s)
      c.push_back(outcomes[s] ? Number(design.values[s][f]) : nlohmann::json());
    factor_columns.push_back(c);
  }
  for (size_t o = 0; o < m; ++o) {
    nlohmann::json c = nlohmann::json::array();
    for (size_t s = 0; s < outcomes.size(); ++s)
      c.push_back(Usable(outcomes[s], o) ? Number(outcomes[s]->outputs[o]) : nlohmann::json());
    output_columns.push_back(c);
  }
  nlohmann::json status = nlohmann::json::array();
  for (const auto& o : outcomes) status.push_back(o ? RunStatusName(o->status) : "");
  j["table"] = {{"factors", factor_columns}, {"outputs", output_columns}, {"status", status}};

  nlohmann::json distribution = nlohmann::json::array(), correlations = nlohmann::json::array();
  for (size_t o = 0; o < m; ++o) {
    const Output& out = study.outputs[o];
    std::vector<double> y;
    std::vector<std::vector<double>> x(k);
    for (size_t s = 0; s < outcomes.size(); ++s) {
      if (!Usable(outcomes[s], o)) continue;
      y.push_back(outcomes[s]->outputs[o]);
      for (size_t f = 0; f < k; ++f) x[f].push_back(design.values[s][f]);
    }
    std::vector<double> sorted = y;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(y.size());
    const double mean = y.empty() ? NAN : std::accumulate(y.begin(), y.end(), 0.0) / n;
    double ss = 0;
    for (double v : y) ss += (v - mean) * (v - mean);
    nlohmann::json d = {{"output", out.name},
                        {"n", y.size()},
                        {"not_computed", finished - static_cast<int>(y.size())},
                        {"mean", Number(mean)},
                        {"sd", Number(y.size() > 1 ? std::sqrt(ss / (n - 1)) : NAN)},
                        {"min", Number(sorted.empty() ? NAN : sorted.front())},
                        {"max", Number(sorted.empty() ? NAN : sorted.back())}};
    nlohmann::json q = nlohmann::json::object();
    for (double p : kQuantiles) q[std::to_string(p).substr(0, 4)] = Number(Quantile(sorted, p));
    d["quantiles"] = q;
    if (out.max || out.min) {
      int hits = 0;
      for (double v : y) hits += (out.max && v > *out.max) || (out.min && v < *out.min);
      const auto [low, high] =
          ProportionInterval(hits, static_cast<int>(y.size()), study.confidence);
      d["exceedance"] = {{"count", hits},
                         {"probability", Number(y.empty() ? NAN : hits / n)},
                         {"low", low},
                         {"high", high},
                         {"confidence", study.confidence},
                         // Failed runs are neither within nor beyond the limit.
                         {"failed_runs", failed + crashed}};
    }
    distribution.push_back(d);
    nlohmann::json row = nlohmann::json::array();
    for (size_t f = 0; f < k; ++f) {
      row.push_back({{"factor", study.factors[f].name},
                     {"pearson", Number(Pearson(x[f], y))},
                     {"spearman", Number(Spearman(x[f], y))}});
    }
    correlations.push_back({{"output", out.name}, {"factors", row}});
  }
  j["distribution"] = distribution;
  j["correlations"] = correlations;

  if (design.method == Method::kMorris) {
    nlohmann::json morris = nlohmann::json::array();
    for (size_t o = 0; o < m; ++o) {
      const MorrisResult r = MorrisEffects(design, outcomes, o);
      nlohmann::json factors = nlohmann::json::array();
      for (size_t f = 0; f < k; ++f) {
        factors.push_back({{"factor", study.factors[f].name},
                           {"mu", Number(r.factors[f].mu)},
                           {"mu_star", Number(r.factors[f].mu_star)},
                           {"sigma", Number(r.factors[f].sigma)}});
      }
      morris.push_back({{"output", study.outputs[o].name},
                        {"trajectories_used", r.trajectories_used},
                        {"trajectories_dropped", r.trajectories_dropped},
                        {"factors", factors}});
    }
    j["morris"] = {{"levels", study.levels},
                   {"trajectories", design.trajectories.size()},
                   {"outputs", morris}};
  }
  if (design.method == Method::kSobol) {
    nlohmann::json sobol = nlohmann::json::array();
    for (size_t o = 0; o < m; ++o) {
      const SobolResult r =
          SobolIndices(design, outcomes, o, study.bootstrap, study.confidence, study.seed);
      nlohmann::json factors = nlohmann::json::array();
      for (size_t f = 0; f < k; ++f) {
        const SobolIndex& s = r.factors[f];
        factors.push_back({{"factor", study.factors[f].name},
                           {"S1", Number(s.s1)},
                           {"S1_low", Number(s.s1_low)},
                           {"S1_high", Number(s.s1_high)},
                           {"ST", Number(s.st)},
                           {"ST_low", Number(s.st_low)},
                           {"ST_high", Number(s.st_high)}});
      }
      sobol.push_back({{"output", study.outputs[o].name},
                       {"blocks_used", r.blocks_used},
                       {"blocks_dropped", r.blocks_dropped},
                       {"factors", factors}});
    }
    j["sobol"] = {{"base_samples", design.sobol_base},
                  {"bootstrap", study.bootstrap},
                  {"confidence", study.confidence},
                  {"outputs", sobol}};
  }
  return j;
}

}  // namespace nerola::host::study
