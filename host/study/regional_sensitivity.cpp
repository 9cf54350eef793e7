/*
 * Splits a study's finished runs into a passing and a failing group per criterion and ranks the
 * factors by how far their values differ between the two. RegionalSensitivity supplies each
 * criterion as a callback; Split gathers the design values by side, compares them with TwoSampleKs
 * and sorts by D. Entry s of the outcomes must belong to row s of the design's values.
 */
#include "host/study/regional_sensitivity.h"

#include <algorithm>
#include <numeric>

namespace nerola::host::study {
namespace {

// Splits the finished runs by `fails` (nothing: the run takes no side).
template <typename Fails>
RegionalCriterion Split(std::string name, int output, const Design& design,
                        const Outcomes& outcomes, Fails fails) {
  RegionalCriterion c;
  c.name = std::move(name);
  c.output = output;
  const size_t k = static_cast<size_t>(design.factors);
  std::vector<std::vector<double>> pass(k), fail(k);
  for (size_t s = 0; s < outcomes.size(); ++s) {
    if (!outcomes[s]) continue;
    const std::optional<bool> side = fails(*outcomes[s], s);
    if (!side) continue;
    auto& group = *side ? fail : pass;
    for (size_t f = 0; f < k; ++f) group[f].push_back(design.values[s][f]);
    ++(*side ? c.failing : c.passing);
  }
  // With one side empty there is nothing to compare: the counts are still returned, but factors
  // and ranking stay empty.
  if (c.passing == 0 || c.failing == 0) return c;
  for (size_t f = 0; f < k; ++f) c.factors.push_back(TwoSampleKs(pass[f], fail[f]));
  c.ranking.resize(k);
  std::iota(c.ranking.begin(), c.ranking.end(), 0);
  // D values of 0.2, 0.5 and 0.2 rank as 1, 0, 2: the stable sort keeps tied factors in design
  // order.
  std::stable_sort(c.ranking.begin(), c.ranking.end(),
                   [&](int a, int b) { return c.factors[a].d > c.factors[b].d; });
  return c;
}

}  // namespace

std::vector<RegionalCriterion> RegionalSensitivity(const StudyFile& study, const Design& design,
                                                   const Outcomes& outcomes) {
  std::vector<RegionalCriterion> criteria;
  criteria.push_back(Split("failure", -1, design, outcomes,
                           [](const RunOutcome& o, size_t) -> std::optional<bool> {
                             return o.status != RunStatus::kOk;
                           }));
  for (size_t i = 0; i < study.outputs.size(); ++i) {
    const Output& out = study.outputs[i];
    if (!out.max && !out.min) continue;
    criteria.push_back(Split(out.name, static_cast<int>(i), design, outcomes,
                             [&](const RunOutcome& o, size_t s) -> std::optional<bool> {
                               // A run that did not complete, or whose value is not finite, says
                               // nothing about the limit and takes neither side.
                               if (!Usable(outcomes[s], i)) return std::nullopt;
                               const double v = o.outputs[i];
                               // A value exactly at a limit passes.
                               return (out.max && v > *out.max) || (out.min && v < *out.min);
                             }));
  }
  return criteria;
}

}  // namespace nerola::host::study
