// How the plant was operated over a run, as a person checks it: the sludge
// that left by the overflow beside the waste, the sludge age that counts
// both, and what the low-level protection cut. Warnings say it when the
// overflow carried a real share of the sludge, or the protection acted.
#ifndef NEROLA_HOST_OUTPUTS_OPERATION_H
#define NEROLA_HOST_OUTPUTS_OPERATION_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/outputs/experiment_outputs.h"

namespace nerola::host {

// Above this share of the sludge leaving the plant, the overflow is worth a
// warning: the sludge age is then no longer set by the waste flow alone.
inline constexpr double kOverflowSludgeWarningShare = 0.01;

struct OperationFacts {
  bool have_balance = false;
  // Sludge leaving, counted as the COD of the waste and the overflow streams
  // (both carry the aerated tank's mixed liquor), kg COD.
  double waste_sludge = 0, overflow_sludge = 0;
  double overflow_share = 0;  // overflow / (waste + overflow)
  // totalSRT times the waste's share of the sludge leaving: the sludge age
  // that counts every stream of sludge leaving; NaN without totalSRT.
  double effective_srt = 0;
  double total_srt = 0;
};

OperationFacts OperationOf(const ExperimentOutputs& outputs);

// {"overflow_sludge_share", "effective_SRT", "protection": {...}, "warnings": [...]}.
nlohmann::json OperationJson(const ExperimentOutputs& outputs);

// The warnings of one experiment, led by its key ("dynamic: ...").
std::vector<std::string> OperationWarnings(const ExperimentOutputs& outputs);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_OPERATION_H
