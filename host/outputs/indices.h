// The figures a plant's operation is compared by, over the evaluation
// window (T its length; loads ∫ Q·c dt / T by the trapezoid of the products;
// energies the increase of the cumulative ones over T):
//
//   EQI  = Σ_k w_k·L_k / 1000, kg PU/d: effluent loads L (g/d) of TSS, COD,
//          BOD5, TKN, NO3-N and TP with weights 2, 1, 2, 30, 10, 50
//   SP   = ∫ Q_waste·TSS_waste dt / T / 1000, kg TSS/d (and with COD, kg COD/d)
//   OCI  = w_AE·AE + w_PE·PE + w_ME·ME + w_SP·SP: aeration, pumping and mixing
//          energy in kWh/d, weights 1, 1, 1, 5
//   cost per m3 = (price_E·(AE + PE + ME) + price_SP·SP) / Q_effluent
//   oxygen demand: the oxygen transferred into the tanks, kg O2/d
//   N removed = influent N − effluent N, N denitrified = N2 formed, and
//   P removed = influent P − effluent P, kg/d
//
// Weights and prices are IndexSettings (common/permit.h), [indices] of a
// description.
#ifndef NEROLA_HOST_OUTPUTS_INDICES_H
#define NEROLA_HOST_OUTPUTS_INDICES_H

#include <string_view>
#include <vector>

#include "host/common/permit.h"
#include "host/common/time_criteria.h"
#include "host/outputs/evaluation_record.h"

namespace nerola::host {

struct IndexValue {
  std::string_view name;  // key in summary.json's "indices"
  std::string_view label;
  std::string_view unit;
  double value;
};

// In the order of the printed table; NaN where the window holds no time.
std::vector<IndexValue> ComputeIndices(const IndexSeries& series,
                                       const time_criteria::Window& window,
                                       const IndexSettings& settings);

// The indices' names, in the same order: what a study may ask for.
std::vector<std::string_view> IndexNames();

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_INDICES_H
