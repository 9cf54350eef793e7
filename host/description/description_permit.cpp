// The judging sections of a description: [permit] (an evaluation window and
// limits per quantity) and [indices] (the weights and prices of the quality
// and cost indices). Both are optional: without [permit] a run is judged by
// no limit, without [indices] the indices take the weights of permit.h.
//
//   [permit]
//   window_days = 7
//   [permit.limits]
//   COD = { average = 50, maximum = 100 }
//   NH4-N = { average = 2, p95 = 4, hours_above = { value = 4, hours = 12 } }
//   "AeratedTank.C(S_O)" = { maximum = 4 }
#include <algorithm>
#include <charconv>
#include <functional>
#include <tuple>
#include <utility>

#include "calcvar/catalog.h"
#include "host/description/description_reader.h"

namespace nerola::host::detail {

namespace {

// The upper bound of a percentile name is exclusive: "p99.9" is a percentile, while "p100" falls
// through to the unknown limits.
constexpr double kPercentOfWhole = 100.0;

namespace permit_rules {
using namespace layout::range;
constexpr layout::Rule kWindow = {AtLeast(0), "the last days of the run; 0: the whole run"};
constexpr layout::Rule kLimit = {AtLeast(0), "a concentration or flow a permit caps"};
constexpr layout::Rule kHours = {AtLeast(0), "hours a quantity may spend above its value"};
constexpr layout::Rule kWeight = {AtLeast(0), "a weight or price of an index"};
}  // namespace permit_rules

// Built on the first call and then shared. The order matters: Suggestion keeps the first of
// equally ranked names, so an effluent quantity wins a tie against a symbol or a calculated
// variable. The list holds views, so the names must outlive it.
const std::vector<std::string_view>& PermitCandidates() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const EffluentQuantity& q : kEffluentQuantities) all.push_back(q.name);
    for (const symbols::Symbol& s : symbols::All()) all.push_back(s.name);
    for (const calcvar::CatalogEntry& e : calcvar::kCatalog) all.push_back(e.variable);
    return all;
  }();
  return names;
}

// Compares the exact spelling, case included; null sends the caller on to the symbols and
// calculated variables.
const EffluentQuantity* FindEffluentQuantity(std::string_view name) {
  for (const EffluentQuantity& q : kEffluentQuantities) {
    if (q.name == name) return &q;
  }
  return nullptr;
}

// "p95" and "p99.9" name a percentile; the number, else nothing.
std::optional<double> PercentileOf(std::string_view key) {
  // The length test refuses a bare "p", which has no number to parse.
  if (key.size() < 2 || key.front() != 'p') return std::nullopt;
  double p = 0;
  const char* end = key.data() + key.size();
  const auto [at, error] = std::from_chars(key.data() + 1, end, p);
  // The whole rest of the key must be the number, so "p95x" is refused. from_chars also accepts
  // "nan"; the negated comparisons refuse it, where `p <= 0` would let it pass.
  if (error != std::errc() || at != end || !(p > 0) || !(p < kPercentOfWhole)) return std::nullopt;
  return p;
}

}  // namespace

// Works in two passes over [permit]: the plain settings first, then the limits, where a quantity
// yields one PermitLimit per criterion. A problem is added to the errors and the reading goes on
// with the next entry, so one run reports as many problems as it can. The list is sorted at the
// end, when it is complete.
void DescriptionReader::ReadPermit(const toml::table& root) {
  const toml::table* permit = root["permit"].as_table();
  if (permit == nullptr) return;
  PermitSettings& settings = description_.permit;
  // An empty result means the problem has already been reported, by Number or here, so callers
  // just skip the entry and add no message of their own.
  auto in_range = [this](const toml::node& node, const std::string& name, const layout::Rule& rule,
                         std::string_view unit) -> std::optional<double> {
    const auto value = Number(node, name);
    if (!value) return std::nullopt;
    if (!rule.range.Contains(*value)) {
      errors_.Add(At(node.source()), OutOfRange(name, *value, rule, unit));
      return std::nullopt;
    }
    return value;
  };
  for (auto&& [key, value] : *permit) {
    const std::string name = "permit." + std::string(key.str());
    if (key.str() == "window_days") {
      if (const auto days = in_range(value, name, permit_rules::kWindow, "d"))
        settings.window_days = *days;
    } else if (key.str() != "limits") {
      // "limits" is let through without a message here because it is read below, after this loop.
      errors_.Add(At(key.source()), "unknown setting " + Quoted(key.str()) + " in [permit]" +
                                        Suggestion(key.str(), {"window_days", "limits"}));
    }
  }
  const toml::node* limits_node = permit->get("limits");
  if (limits_node == nullptr) return;
  const toml::table* limits = limits_node->as_table();
  if (limits == nullptr) {
    errors_.Add(At(limits_node->source()), "'permit.limits' must be a table of quantities, not " +
                                               std::string(TypeName(*limits_node)));
    return;
  }
  for (auto&& [key, value] : *limits) {
    const std::string quantity(key.str());
    const std::string name = "permit.limits." + quantity;
    // What the limits of one quantity share. Each criterion starts from a copy of it, so nothing
    // set for one criterion leaks into the next.
    PermitLimit base;
    base.quantity = quantity;
    base.where = At(key.source());
    // The effluent table is asked first, so its meaning wins if a symbol has the same name. Empty
    // parts of a row are left out of the sum.
    if (const EffluentQuantity* q = FindEffluentQuantity(quantity)) {
      for (std::string_view part : q->sum_of) {
        if (!part.empty()) base.sum_of.emplace_back(part);
      }
      base.factor = q->factor;
      base.unit = q->unit;
      base.flow_weighted = true;
    } else if (symbols::Find(quantity) != nullptr ||
               calcvar::IndexOfVariable(quantity) != calcvar::kCatalogSize) {
      // A symbol or calculated variable is a sum of one name; factor, unit and flow weighting stay
      // at the defaults of PermitLimit.
      base.sum_of = {quantity};
    } else {
      errors_.Add(At(key.source()),
                  "unknown quantity " + Quoted(quantity) +
                      " in [permit.limits] (an effluent quantity: COD, BOD, TSS, NH4-N, NO3-N, "
                      "TKN, TN, PO4-P, TP; or a symbol or calculated variable)" +
                      Suggestion(quantity, PermitCandidates()));
      continue;
    }
    const toml::table* criteria = value.as_table();
    if (criteria == nullptr) {
      errors_.Add(At(value.source()),
                  Quoted(name) +
                      " must be a table of limits ({ average = 2, p95 = 4, maximum = 8, "
                      "hours_above = { value = 4, hours = 12 } }), not " +
                      std::string(TypeName(value)));
      continue;
    }
    // An empty table is refused, since the quantity would otherwise look limited while nothing
    // judges it.
    if (criteria->empty()) {
      errors_.Add(At(value.source()), Quoted(name) + " states no limit");
      continue;
    }
    for (auto&& [criterion_key, criterion] : *criteria) {
      const std::string_view c = criterion_key.str();
      const std::string entry = name + "." + std::string(c);
      PermitLimit limit = base;
      // Narrows the place from the quantity's key to the criterion's, so a later message can point
      // at the very limit.
      limit.where = At(criterion_key.source());
      if (c == "average" || c == "maximum") {
        limit.criterion = c == "average" ? PermitCriterion::kAverage : PermitCriterion::kMaximum;
        const auto v = in_range(criterion, entry, permit_rules::kLimit, "");
        // Skipping here keeps a half-filled limit out of the list: the push at the end of the loop
        // is reached with the criterion and its value both set.
        if (!v) continue;
        limit.value = *v;
      } else if (const auto p = PercentileOf(c)) {
        limit.criterion = PermitCriterion::kPercentile;
        limit.percentile = *p;
        const auto v = in_range(criterion, entry, permit_rules::kLimit, "");
        if (!v) continue;
        limit.value = *v;
      } else if (c == "hours_above") {
        limit.criterion = PermitCriterion::kHoursAbove;
        const toml::table* spec = criterion.as_table();
        const toml::node* v = spec != nullptr ? spec->get("value") : nullptr;
        const toml::node* h = spec != nullptr ? spec->get("hours") : nullptr;
        // With both keys found, a size of 2 proves there is no third one, so a misspelt extra key
        // is refused too. The null test comes first because the last test dereferences `spec`.
        if (spec == nullptr || v == nullptr || h == nullptr || spec->size() != 2) {
          errors_.Add(At(criterion.source()),
                      Quoted(entry) + " must be { value = <the value>, hours = <allowed hours> }");
          continue;
        }
        // Both numbers are read before either is tested, so two bad ones are reported together.
        const auto value_at = in_range(*v, entry + ".value", permit_rules::kLimit, "");
        const auto hours = in_range(*h, entry + ".hours", permit_rules::kHours, "h");
        if (!value_at || !hours) continue;
        limit.value = *value_at;
        limit.hours = *hours;
      } else {
        errors_.Add(At(criterion_key.source()),
                    "unknown limit " + Quoted(c) + " in " + Quoted(name) +
                        " (average, maximum, p<percent> such as p95, hours_above)" +
                        Suggestion(c, {"average", "maximum", "p95", "hours_above"}));
        continue;
      }
      settings.limits.push_back(std::move(limit));
    }
  }
  // In one order however the file (or its bases) wrote them: the effluent
  // quantities in the table's order, then the others by name; per quantity
  // the average, the percentiles, the maximum, the hours above.
  auto rank = [](const PermitLimit& l) {
    // Quantities outside the effluent table get the row after its last one, which puts them behind
    // it; their names then decide. With N rows, a maximum on "AeratedTank.C(S_O)" ranks (N, its
    // name, kMaximum, 0), and a COD p95 ranks (COD's row, "", kPercentile, 95). The criteria
    // follow the numeric order of PermitCriterion, so reordering that enum reorders the limits.
    std::size_t quantity = std::size(kEffluentQuantities);
    for (std::size_t q = 0; q < std::size(kEffluentQuantities); ++q) {
      if (kEffluentQuantities[q].name == l.quantity) quantity = q;
    }
    const double second = l.criterion == PermitCriterion::kPercentile   ? l.percentile
                          : l.criterion == PermitCriterion::kHoursAbove ? l.value
                                                                        : 0;
    return std::tuple(quantity, quantity == std::size(kEffluentQuantities) ? l.quantity : "",
                      static_cast<int>(l.criterion), second);
  };
  // Stable, because two limits can rank equal: "p95" and "p95.0" are different keys with the same
  // percentile, and they keep the order they were read in.
  std::stable_sort(settings.limits.begin(), settings.limits.end(),
                   [&](const PermitLimit& a, const PermitLimit& b) { return rank(a) < rank(b); });
}

// Pairs each key with the field it sets, so a new weight needs one row here and is then known to
// both the lookup and the suggestions. A key that is absent or refused leaves its field at the
// default.
void DescriptionReader::ReadIndices(const toml::table& root) {
  const toml::table* table = root["indices"].as_table();
  if (table == nullptr) return;
  IndexSettings& s = description_.indices;
  const std::pair<std::string_view, double*> weights[] = {
      {"eqi_tss", &s.eqi_tss},           {"eqi_cod", &s.eqi_cod},
      {"eqi_bod", &s.eqi_bod},           {"eqi_tkn", &s.eqi_tkn},
      {"eqi_no3", &s.eqi_no3},           {"eqi_tp", &s.eqi_tp},
      {"oci_aeration", &s.oci_aeration}, {"oci_pumping", &s.oci_pumping},
      {"oci_mixing", &s.oci_mixing},     {"oci_sludge", &s.oci_sludge},
      {"energy_price", &s.energy_price}, {"sludge_price", &s.sludge_price},
  };
  std::vector<std::string_view> keys;
  for (const auto& [key, target] : weights) keys.push_back(key);
  for (auto&& [key, value] : *table) {
    const std::string name = "indices." + std::string(key.str());
    double* target = nullptr;
    for (const auto& [k, t] : weights) {
      if (k == key.str()) target = t;
    }
    if (target == nullptr) {
      errors_.Add(At(key.source()), "unknown setting " + Quoted(key.str()) + " in [indices]" +
                                        Suggestion(key.str(), keys));
      continue;
    }
    if (const auto v = Number(value, name)) {
      // Zero is accepted and takes a term out by weight; a negative number is reported and not
      // stored.
      if (permit_rules::kWeight.range.Contains(*v)) {
        *target = *v;
      } else {
        errors_.Add(At(value.source()), OutOfRange(name, *v, permit_rules::kWeight, ""));
      }
    }
  }
}

}  // namespace nerola::host::detail
