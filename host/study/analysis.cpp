/*
 * Turns a study's design and the outcomes of its runs into one JSON report. AnalyseStudy counts
 * the runs, groups the failures and tabulates the samples, then takes each output in turn:
 * UsableRunsOf picks the runs that computed it, and the distribution, correlation and regression
 * parts work on that selection. The regional, Morris and Sobol parts go back to the design and all
 * outcomes instead, the last two only for their own design method. Outcomes are matched to
 * design.values by index, and one may be empty while its run has not finished, so a partly run
 * study can be reported too.
 */
#include "host/study/analysis.h"

#include <algorithm>
#include <boost/math/distributions/beta.hpp>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>
#include <string_view>

#include "host/study/regional_sensitivity.h"
#include "host/study/statistics.h"

namespace nerola::host::study {
namespace {

// DistributionJson cuts the labels of these to two decimals, so a level with three, such as 0.975,
// would appear as "0.97".
constexpr double kQuantiles[] = {0.05, 0.25, 0.5, 0.75, 0.95};

// JSON has no NaN or infinity, so a statistic that could not be computed becomes null.
nlohmann::json Number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

// Clopper-Pearson interval of a binomial proportion.
std::pair<double, double> ProportionInterval(int hits, int n, double confidence) {
  // No runs say nothing about the proportion, so the interval is the whole range.
  if (n == 0) return {0, 1};
  const double alpha = 1 - confidence;
  // The ends at no hits and at all hits are set directly, since the inverse beta function needs
  // both parameters above zero. With 0 hits in 10 runs at 0.95 confidence, low is 0 and high is 1
  // - 0.025^(1/10), about 0.31.
  const double low = hits == 0 ? 0.0 : boost::math::ibeta_inv(hits, n - hits + 1, alpha / 2);
  const double high = hits == n ? 1.0 : boost::math::ibeta_inv(hits + 1, n - hits, 1 - alpha / 2);
  return {low, high};
}

nlohmann::json IntervalJson(const Interval& i) {
  return {{"value", Number(i.value)}, {"low", Number(i.low)}, {"high", Number(i.high)}};
}

// What the failures of a reason have in common: the message with each
// number (a time, a count, a value) written as '#', so that runs stopped for
// one reason at different days fall in one group.
std::string Reason(const RunOutcome& o) {
  // These continue a number only where a digit follows directly. In "t = 12.5 d" the 1 writes '#',
  // then 2, the point and 5 are dropped, giving "t = # d"; a full stop that ends a sentence after
  // a number stays. A minus sign before a number stays as well, since no number has begun there.
  constexpr std::string_view kInsideNumber = ".eE+-";
  const std::string& m = o.message;
  auto digit = [&](size_t i) {
    // The bound lets the caller ask about i + 1 at the end of the message. The cast is needed
    // because isdigit is undefined for negative char values.
    return i < m.size() && std::isdigit(static_cast<unsigned char>(m[i]));
  };
  std::string reason = std::string(RunStatusName(o.status)) + ": ";
  for (size_t i = 0; i < m.size(); ++i) {
    // The status prefix ensures that `reason` is not empty here. A last character of '#' is the
    // only record that a number is being skipped.
    const bool in_number = reason.back() == '#';
    if (digit(i) ||
        (in_number && kInsideNumber.find(m[i]) != std::string_view::npos && digit(i + 1))) {
      if (!in_number) reason += '#';
      continue;
    }
    reason += m[i];
  }
  return reason;
}

// The runs by status; `finished` counts those with an outcome.
struct RunCounts {
  // A run without an outcome yet is counted in none of these, so `finished` can be less than the
  // number of samples.
  int ok = 0, failed = 0, crashed = 0, timeout = 0, finished = 0;
  int NotOk() const { return failed + crashed + timeout; }
};

RunCounts CountRuns(const Outcomes& outcomes) {
  RunCounts counts;
  for (const auto& o : outcomes) {
    if (!o) continue;
    ++counts.finished;
    switch (o->status) {
      case RunStatus::kOk:
        ++counts.ok;
        break;
      case RunStatus::kFailed:
        ++counts.failed;
        break;
      case RunStatus::kCrashed:
        ++counts.crashed;
        break;
      case RunStatus::kTimeout:
        ++counts.timeout;
        break;
    }
  }
  return counts;
}

// The runs that did not end well, each with its values, and the same
// grouped by reason: in the order the reasons first appear, the largest
// group first.
void FailuresJson(const Design& design, const Outcomes& outcomes, nlohmann::json& j) {
  nlohmann::json failures = nlohmann::json::array();
  // The map finds a group by its reason but would list the groups alphabetically; this vector
  // keeps the order of first appearance.
  std::vector<std::string> reasons;
  std::map<std::string, nlohmann::json> by_reason;
  for (size_t s = 0; s < outcomes.size(); ++s) {
    // Unfinished runs are skipped along with the good ones: they have not failed.
    if (!outcomes[s] || outcomes[s]->status == RunStatus::kOk) continue;
    const RunOutcome& o = *outcomes[s];
    failures.push_back({{"sample", s},
                        {"status", RunStatusName(o.status)},
                        {"message", o.message},
                        {"values", design.values[s]}});
    const std::string reason = Reason(o);
    auto [it, fresh] = by_reason.try_emplace(reason);
    // The first run of a group supplies its example message, with the real numbers still in it.
    if (fresh) {
      reasons.push_back(reason);
      it->second = {{"reason", reason},
                    {"status", RunStatusName(o.status)},
                    {"example", o.message},
                    {"samples", nlohmann::json::array()}};
    }
    it->second["samples"].push_back(s);
  }
  nlohmann::json groups = nlohmann::json::array();
  for (const std::string& r : reasons) {
    nlohmann::json& g = by_reason[r];
    // Counted only now that each group has all its samples; the sort below reads it.
    g["count"] = g["samples"].size();
    groups.push_back(g);
  }
  // Stability keeps groups of equal size in order of first appearance: counts 2, 5, 2 become 5,
  // then the first 2, then the second.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) {
                     return a["count"].get<size_t>() > b["count"].get<size_t>();
                   });
  j["failures"] = failures;
  j["failure_groups"] = groups;
}

// The samples themselves, by column, for the page's plots.
nlohmann::json SampleTableJson(const StudyFile& study, const Design& design,
                               const Outcomes& outcomes) {
  nlohmann::json factor_columns = nlohmann::json::array(), output_columns = nlohmann::json::array();
  for (size_t f = 0; f < study.factors.size(); ++f) {
    nlohmann::json c = nlohmann::json::array();
    // An unfinished run gets null instead of being left out, so position s means the same sample
    // in every column.
    for (size_t s = 0; s < outcomes.size(); ++s)
      c.push_back(outcomes[s] ? Number(design.values[s][f]) : nlohmann::json());
    factor_columns.push_back(c);
  }
  for (size_t o = 0; o < study.outputs.size(); ++o) {
    nlohmann::json c = nlohmann::json::array();
    // A run can have finished without a usable value of this output; that is null too, and its
    // place is kept.
    for (size_t s = 0; s < outcomes.size(); ++s)
      c.push_back(Usable(outcomes[s], o) ? Number(outcomes[s]->outputs[o]) : nlohmann::json());
    output_columns.push_back(c);
  }
  nlohmann::json status = nlohmann::json::array(), seconds = nlohmann::json::array();
  for (const auto& o : outcomes) {
    // The empty string marks a run that has no outcome yet.
    status.push_back(o ? RunStatusName(o->status) : "");
    seconds.push_back(o ? Number(o->seconds) : nlohmann::json());
  }
  return {{"factors", factor_columns},
          {"outputs", output_columns},
          {"status", status},
          {"seconds", seconds}};
}

// One output over the runs that computed it, with the factors' values of
// those runs: y[i] and x[factor][i].
struct UsableRuns {
  std::vector<double> y;
  std::vector<std::vector<double>> x;
};

UsableRuns UsableRunsOf(const Design& design, const Outcomes& outcomes, size_t output,
                        size_t factor_count) {
  UsableRuns runs;
  runs.x.resize(factor_count);
  for (size_t s = 0; s < outcomes.size(); ++s) {
    // Chosen per output, so a run left out for one output can still count for another. `y` and
    // each column of `x` grow together and keep the same length, which the paired statistics rely
    // on.
    if (!Usable(outcomes[s], output)) continue;
    runs.y.push_back(outcomes[s]->outputs[output]);
    for (size_t f = 0; f < factor_count; ++f) runs.x[f].push_back(design.values[s][f]);
  }
  return runs;
}

// The spread of an output's values (NaN where there are too few).
struct Spread {
  double mean, sd, min, max;
  std::vector<double> quantiles;  // at kQuantiles
};

Spread SpreadOf(const std::vector<double>& y) {
  // A copy is sorted, because the order of `y` pairs its values with the factor columns of
  // UsableRuns.
  std::vector<double> sorted = y;
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(y.size());
  const double mean = y.empty() ? NAN : std::accumulate(y.begin(), y.end(), 0.0) / n;
  double ss = 0;
  // The sum is divided by n - 1 below, as for a sample. Values 1 and 3 have mean 2 and a sum of 2,
  // so sd is the root of 2 / 1, about 1.41; a single value has no sd and gives NaN.
  for (double v : y) ss += (v - mean) * (v - mean);
  Spread spread{mean,
                y.size() > 1 ? std::sqrt(ss / (n - 1)) : NAN,
                sorted.empty() ? NAN : sorted.front(),
                sorted.empty() ? NAN : sorted.back(),
                {}};
  for (double p : kQuantiles) spread.quantiles.push_back(Quantile(sorted, p));
  return spread;
}

// The values beyond the output's limits (above its max, below its min).
int CountBeyondLimits(const Output& out, const std::vector<double>& y) {
  int hits = 0;
  // The comparisons are strict, so a value exactly at a limit is within it: with a max of 10, the
  // values 9, 10 and 11 give one hit. A value adds at most one, even with both limits set.
  for (double v : y) hits += (out.max && v > *out.max) || (out.min && v < *out.min);
  return hits;
}

// Describes one output over its usable runs, with the share beyond its limits if it has any.
// `random` says whether the samples were drawn from the factors' distributions; only then is that
// share also reported as a probability with a confidence interval.
nlohmann::json DistributionJson(const StudyFile& study, const Output& out, const UsableRuns& runs,
                                const RunCounts& counts, bool random) {
  const std::vector<double>& y = runs.y;
  // Held as a double so that hits / n below is not an integer division.
  const double n = static_cast<double>(y.size());
  const Spread spread = SpreadOf(y);
  nlohmann::json d = {{"output", out.name},
                      {"n", y.size()},
                      {"not_computed", counts.finished - static_cast<int>(y.size())},
                      {"basis", random ? "probability" : "design"},
                      {"mean", Number(spread.mean)},
                      {"sd", Number(spread.sd)},
                      {"min", Number(spread.min)},
                      {"max", Number(spread.max)}};
  nlohmann::json q = nlohmann::json::object();
  for (size_t i = 0; i < std::size(kQuantiles); ++i) {
    // to_string writes six decimals, so 0.5 becomes "0.500000" and its first four characters
    // "0.50".
    q[std::to_string(kQuantiles[i]).substr(0, 4)] = Number(spread.quantiles[i]);
  }
  d["quantiles"] = q;
  if (out.max || out.min) {
    // Counted over the usable runs alone, so the fraction's denominator is `n` and not the number
    // of samples.
    const int hits = CountBeyondLimits(out, y);
    nlohmann::json e = {{"count", hits},
                        {"fraction", Number(y.empty() ? NAN : hits / n)},
                        // Failed runs are neither within nor beyond the limit.
                        {"failed_runs", counts.NotOk()}};
    if (random) {
      // Without usable runs this gives 0 to 1, while the probability itself becomes null.
      const auto [low, high] =
          ProportionInterval(hits, static_cast<int>(y.size()), study.confidence);
      e["probability"] = Number(y.empty() ? NAN : hits / n);
      e["low"] = low;
      e["high"] = high;
      e["confidence"] = study.confidence;
    }
    d["exceedance"] = e;
  }
  return d;
}

// Both coefficients take one factor at a time against the output, unlike RegressionJson, which
// passes all factors together. One that comes back as NaN is written as null.
nlohmann::json CorrelationsJson(const StudyFile& study, const Output& out, const UsableRuns& runs) {
  nlohmann::json row = nlohmann::json::array();
  for (size_t f = 0; f < study.factors.size(); ++f) {
    row.push_back({{"factor", study.factors[f].name},
                   {"pearson", Number(Pearson(runs.x[f], runs.y))},
                   {"spearman", Number(Spearman(runs.x[f], runs.y))}});
  }
  return {{"output", out.name}, {"factors", row}};
}

nlohmann::json RegressionJson(const StudyFile& study, const Output& out, const UsableRuns& runs) {
  // One fit over all factors at once; its coefficients, like those of `prcc`, are read in the
  // order of study.factors.
  const Regression fit = StandardisedRegression(runs.x, runs.y);
  const std::vector<double> prcc = PartialRankCorrelations(runs.x, runs.y);
  nlohmann::json factors = nlohmann::json::array();
  for (size_t f = 0; f < study.factors.size(); ++f) {
    factors.push_back({{"factor", study.factors[f].name},
                       {"SRC", Number(fit.coefficients[f])},
                       {"PRCC", Number(prcc[f])}});
  }
  return {{"output", out.name}, {"r_squared", Number(fit.r_squared)}, {"factors", factors}};
}

nlohmann::json RegionalJson(const StudyFile& study, const Design& design,
                            const Outcomes& outcomes) {
  const size_t k = study.factors.size();
  nlohmann::json regional = nlohmann::json::array();
  // An index into `regional`, or -1 while no criterion with a ranking has been met.
  int map_criterion = -1;
  for (const RegionalCriterion& c : RegionalSensitivity(study, design, outcomes)) {
    nlohmann::json factors = nlohmann::json::array();
    // The criterion's results are matched to the study's factors by position, so both must be in
    // the same order.
    for (size_t f = 0; f < c.factors.size(); ++f) {
      factors.push_back({{"factor", study.factors[f].name},
                         {"D", Number(c.factors[f].d)},
                         {"p", Number(c.factors[f].p)}});
    }
    // The map shows failures when there are any, else the first limit that
    // some runs exceed.
    if (map_criterion < 0 && !c.ranking.empty()) map_criterion = static_cast<int>(regional.size());
    // The size was taken before this push, so it is the index this criterion gets.
    regional.push_back({{"criterion", c.name},
                        {"output", c.output},
                        {"passing", c.passing},
                        {"failing", c.failing},
                        {"ranking", c.ranking},
                        {"factors", factors}});
  }
  // Stays null, and is reported so, if no criterion has a ranking or the study has fewer than two
  // factors for the map's axes.
  nlohmann::json map;
  if (map_criterion >= 0 && k >= 2) {
    const nlohmann::json& c = regional[map_criterion];
    // The axes are the first two entries of the chosen criterion's ranking.
    map = {{"criterion", map_criterion}, {"factors", {c["ranking"][0], c["ranking"][1]}}};
  }
  return {{"criteria", regional}, {"map", map}};
}

// Trajectories used and dropped are reported for each output, as runs can be usable for one output
// and not for another; the count at the top level is that of the whole design.
nlohmann::json MorrisJson(const StudyFile& study, const Design& design, const Outcomes& outcomes) {
  nlohmann::json morris = nlohmann::json::array();
  for (size_t o = 0; o < study.outputs.size(); ++o) {
    const MorrisResult r =
        MorrisEffects(design, outcomes, o, study.bootstrap, study.confidence, study.seed);
    nlohmann::json factors = nlohmann::json::array();
    for (size_t f = 0; f < study.factors.size(); ++f) {
      factors.push_back({{"factor", study.factors[f].name},
                         {"mu", Number(r.factors[f].mu)},
                         {"mu_star", Number(r.factors[f].mu_star)},
                         {"mu_star_low", Number(r.factors[f].mu_star_low)},
                         {"mu_star_high", Number(r.factors[f].mu_star_high)},
                         {"sigma", Number(r.factors[f].sigma)}});
    }
    morris.push_back({{"output", study.outputs[o].name},
                      {"trajectories_used", r.trajectories_used},
                      {"trajectories_dropped", r.trajectories_dropped},
                      {"factors", factors}});
  }
  return {{"levels", study.levels},
          {"trajectories", design.trajectories.size()},
          {"bootstrap", study.bootstrap},
          {"confidence", study.confidence},
          {"outputs", morris}};
}

nlohmann::json SobolJson(const StudyFile& study, const Design& design, const Outcomes& outcomes) {
  const size_t k = study.factors.size();
  nlohmann::json sobol = nlohmann::json::array();
  for (size_t o = 0; o < study.outputs.size(); ++o) {
    const SobolResult r =
        SobolIndices(design, outcomes, o, study.bootstrap, study.confidence, study.seed);
    nlohmann::json factors = nlohmann::json::array();
    for (size_t f = 0; f < k; ++f) {
      factors.push_back({{"factor", study.factors[f].name},
                         {"S1", Number(r.s1[f].value)},
                         {"S1_low", Number(r.s1[f].low)},
                         {"S1_high", Number(r.s1[f].high)},
                         {"ST", Number(r.st[f].value)},
                         {"ST_low", Number(r.st[f].low)},
                         {"ST_high", Number(r.st[f].high)}});
    }
    nlohmann::json pairs = nlohmann::json::array();
    // `q` numbers the pairs with a < b row by row and has to follow the order of r.s2: three
    // factors give (0,1), (0,2), (1,2) as 0, 1, 2. The test of second_order in the loop condition
    // keeps r.s2 untouched when the design has no pair samples.
    for (size_t a = 0, q = 0; a < k && design.second_order; ++a) {
      for (size_t b = a + 1; b < k; ++b, ++q) {
        nlohmann::json p = IntervalJson(r.s2[q]);
        p["factors"] = {study.factors[a].name, study.factors[b].name};
        pairs.push_back(p);
      }
    }
    nlohmann::json convergence = nlohmann::json::array();
    // Each entry holds the indices for one number of blocks, as plain values without intervals, so
    // that a reader can see whether they have settled.
    for (const SobolResult::Prefix& p : r.convergence) {
      nlohmann::json s1 = nlohmann::json::array(), st = nlohmann::json::array();
      for (size_t f = 0; f < k; ++f) {
        s1.push_back(Number(p.s1[f]));
        st.push_back(Number(p.st[f]));
      }
      convergence.push_back({{"blocks", p.blocks}, {"used", p.used}, {"S1", s1}, {"ST", st}});
    }
    nlohmann::json entry = {{"output", study.outputs[o].name},
                            {"blocks_used", r.blocks_used},
                            {"blocks_dropped", r.blocks_dropped},
                            {"factors", factors},
                            {"convergence", convergence}};
    // Left out, rather than given as an empty list, when the design cannot estimate pairs. The key
    // of the same name at the top level is the flag that says which.
    if (design.second_order) entry["second_order"] = pairs;
    sobol.push_back(entry);
  }
  return {{"base_samples", design.sobol_base},
          {"bootstrap", study.bootstrap},
          {"confidence", study.confidence},
          {"second_order", design.second_order},
          {"outputs", sobol}};
}

}  // namespace

// Decides whether shares of runs may be read as probabilities. Morris trajectories step over a
// grid of levels, so their points do not follow the factors' distributions and their results have
// the basis "design".
bool SamplesDistributions(Method method) {
  return method == Method::kLhs || method == Method::kSobol;
}

// Expects one outcome, perhaps empty, for each row of design.values and in the same order. It can
// be called before all runs have finished; "complete" then is false and the statistics cover the
// runs so far.
nlohmann::json AnalyseStudy(const StudyFile& study, const Design& design,
                            const Outcomes& outcomes) {
  nlohmann::json j;
  const bool random = SamplesDistributions(design.method);
  const RunCounts counts = CountRuns(outcomes);
  j["runs"] = {{"samples", outcomes.size()},
               {"finished", counts.finished},
               {"ok", counts.ok},
               {"failed", counts.failed},
               {"crashed", counts.crashed},
               {"timeout", counts.timeout},
               {"complete", counts.finished == static_cast<int>(outcomes.size())}};
  // Writes its two keys, "failures" and "failure_groups", straight into the report.
  FailuresJson(design, outcomes, j);
  j["warnings"] = study.warnings;
  j["basis"] = random ? "probability" : "design";
  j["table"] = SampleTableJson(study, design, outcomes);

  nlohmann::json distribution = nlohmann::json::array(), correlations = nlohmann::json::array();
  nlohmann::json regression = nlohmann::json::array();
  for (size_t o = 0; o < study.outputs.size(); ++o) {
    const Output& out = study.outputs[o];
    // Selected once per output and shared by the three parts below, so their figures rest on the
    // same runs.
    const UsableRuns runs = UsableRunsOf(design, outcomes, o, study.factors.size());
    distribution.push_back(DistributionJson(study, out, runs, counts, random));
    correlations.push_back(CorrelationsJson(study, out, runs));
    if (design.method == Method::kLhs) regression.push_back(RegressionJson(study, out, runs));
  }
  j["distribution"] = distribution;
  j["correlations"] = correlations;
  // The keys of method-specific parts are absent for other methods, not null, so a reader has to
  // test for them.
  if (design.method == Method::kLhs) j["regression"] = regression;
  j["regional"] = RegionalJson(study, design, outcomes);
  if (design.method == Method::kMorris) j["morris"] = MorrisJson(study, design, outcomes);
  if (design.method == Method::kSobol) j["sobol"] = SobolJson(study, design, outcomes);
  return j;
}

}  // namespace nerola::host::study
