// An effluent permit and the weights of the plant's indices, as a
// description states them ([permit], [indices]); the outputs layer judges a
// run by them.
//
// A permit limit names a quantity (an effluent quantity of the table below,
// or any symbol or calculated variable) and one criterion over the
// evaluation window: the average (flow-weighted for an effluent quantity,
// by time otherwise), a percentile, the maximum, or the hours above a value.
#ifndef NEROLA_HOST_COMMON_PERMIT_H
#define NEROLA_HOST_COMMON_PERMIT_H

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/source_position.h"

namespace nerola::host {

// The effluent quantities a permit names by their usual short names; the
// permeate is the effluent. BOD5 is taken as a quarter of the biodegradable
// COD (biomass, slowly and readily biodegradable substrate), as the
// benchmark plants estimate it.
struct EffluentQuantity {
  std::string_view name;
  std::array<std::string_view, 2> sum_of;  // summed, times `factor`
  double factor;
  std::string_view unit;
};
inline constexpr double kBod5PerBiodegradableCod = 0.25;
inline constexpr EffluentQuantity kEffluentQuantities[] = {
    {"COD", {"Permeate_1.COD"}, 1, "g COD/m3"},
    {"BOD", {"Permeate_1.BiodegradableCOD"}, kBod5PerBiodegradableCod, "g O2/m3"},
    {"TSS", {"Permeate_1.TSS"}, 1, "g TSS/m3"},
    {"NH4-N", {"Permeate_1.C(S_NH)"}, 1, "g N/m3"},
    {"NO3-N", {"Permeate_1.C(S_NO)"}, 1, "g N/m3"},
    {"TKN", {"Permeate_1.TKN"}, 1, "g N/m3"},
    {"TN", {"Permeate_1.TKN", "Permeate_1.C(S_NO)"}, 1, "g N/m3"},
    {"PO4-P", {"Permeate_1.C(S_PO)"}, 1, "g P/m3"},
    {"TP", {"Permeate_1.TP"}, 1, "g P/m3"},
};
// The effluent flow, which weighs the effluent's averages, m3/d.
inline constexpr std::string_view kEffluentFlowName = "Permeate_1.Q";

enum class PermitCriterion { kAverage, kPercentile, kMaximum, kHoursAbove };

struct PermitLimit {
  std::string quantity;             // as the permit names it: "NH4-N" or a symbol
  std::vector<std::string> sum_of;  // the variables summed to form it
  double factor = 1;
  std::string unit;            // an effluent quantity's; empty: the variable's own
  bool flow_weighted = false;  // an effluent quantity: averaged by the effluent flow
  PermitCriterion criterion = PermitCriterion::kAverage;
  // Average, percentile, maximum: the value not to exceed. Hours above: the
  // value the quantity must not exceed for longer than `hours`.
  double value = 0;
  double percentile = 0;  // e.g. 95
  double hours = 0;       // allowed hours above `value` in the window
  SourcePosition where;

  // "NH4-N.p95", "COD.average", "TN.maximum", "NH4-N.hours_above_4": the
  // limit's key in summaries and study outputs.
  std::string Key() const;
};

struct PermitSettings {
  // The evaluation window: the last `window_days` of the Dynamic run (0:
  // the whole run). A Steady State is judged over its last waste cycle.
  double window_days = 7;
  std::vector<PermitLimit> limits;
};

// Weights and prices of the indices; the defaults are stated in the README.
struct IndexSettings {
  // Effluent quality index, pollution units per g of each load (kg PU/d =
  // Σ weight·load / 1000).
  double eqi_tss = 2, eqi_cod = 1, eqi_bod = 2, eqi_tkn = 30, eqi_no3 = 10, eqi_tp = 50;
  // Operating cost index: kWh/d of each energy, and per kg TSS/d of sludge.
  double oci_aeration = 1, oci_pumping = 1, oci_mixing = 1, oci_sludge = 5;
  // The cost per m3 treated: price of energy per kWh and of sludge disposal
  // per kg TSS, in any currency.
  double energy_price = 0.15, sludge_price = 0.3;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_COMMON_PERMIT_H
