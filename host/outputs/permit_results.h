// A run judged by its permit: each limit's figure over the evaluation
// window, whether it is met, and the spells above the limit's value (the
// time in violation in % of the window, their number, the longest), as the
// benchmark evaluations report them.
#ifndef NEROLA_HOST_OUTPUTS_PERMIT_RESULTS_H
#define NEROLA_HOST_OUTPUTS_PERMIT_RESULTS_H

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "host/common/permit.h"
#include "host/common/time_criteria.h"
#include "host/outputs/evaluation_record.h"

namespace nerola::host {

struct PermitResult {
  double value;              // the average, percentile or maximum; hours above for hours_above
  bool met;                  // false also where the window holds no time
  double violation_percent;  // time above the limit's value, % of the window
  int violations;            // spells above the limit's value
  double longest_hours;      // the longest of them, h
};

// `flow` weighs the average of an effluent quantity.
PermitResult JudgeLimit(const PermitLimit& limit, const time_criteria::Series& values,
                        std::span<const double> flow, const time_criteria::Window& window);

// "limits" keyed by PermitLimit::Key(), each with its quantity, criterion,
// limit, unit, result and "order" (the description's); and the window.
nlohmann::json PermitJson(const EvaluationRecord& record, const time_criteria::Window& window);

// A line per limit: value, limit, met or VIOLATED, time in violation.
void PrintPermit(std::ostream& out, const std::string& experiment, const EvaluationRecord& record,
                 const time_criteria::Window& window);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_PERMIT_RESULTS_H
