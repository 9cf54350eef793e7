/*
 * Builds a limit's key from its quantity and criterion. Numbers take their shortest round-trip
 * form, so a percentile of 95 gives ".p95", not ".p95.000000".
 */
#include "host/common/permit.h"

#include "host/common/number_format.h"

namespace nerola::host {

std::string PermitLimit::Key() const {
  switch (criterion) {
    case PermitCriterion::kAverage:
      return quantity + ".average";
    case PermitCriterion::kMaximum:
      return quantity + ".maximum";
    case PermitCriterion::kPercentile:
      return quantity + ".p" + FormatRoundTrip(percentile);
    case PermitCriterion::kHoursAbove:
      return quantity + ".hours_above_" + FormatRoundTrip(value);
  }
  return quantity;
}

}  // namespace nerola::host
