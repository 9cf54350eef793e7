/*
 * Judges each permit limit from its recorded series and writes the outcome as JSON or as text.
 * JudgeLimit computes the figure the limit's criterion asks for, the verdict and the spells above
 * the limit's value. Both writers reach it through JudgeRecorded with the same record and window
 * arguments, so their verdicts agree.
 */
#include "host/outputs/permit_results.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>

namespace nerola::host {
namespace {

constexpr double kHoursPerDay = 24.0;
constexpr double kPercent = 100.0;
constexpr int kPrecision = 4;
constexpr int kKeyWidth = 24;
constexpr int kValueWidth = 10;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// JSON has no NaN or infinity, so such figures are written as null.
nlohmann::json Number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

const char* CriterionName(PermitCriterion c) {
  switch (c) {
    case PermitCriterion::kAverage:
      return "average";
    case PermitCriterion::kPercentile:
      return "percentile";
    case PermitCriterion::kMaximum:
      return "maximum";
    case PermitCriterion::kHoursAbove:
      return "hours_above";
  }
  return "";
}

// The effluent flow is handed over for every limit, but only a flow-weighted average uses it.
PermitResult JudgeRecorded(const EvaluationRecord& record, std::size_t i,
                           const time_criteria::Window& window) {
  const time_criteria::Series values{record.times(), record.LimitSeries(i)};
  return JudgeLimit(record.limits()[i], values, record.Indices().channels[kEffluentFlow], window);
}

}  // namespace

// The verdict and the spells are separate measures: an average of 8 against a limit of 10 is met
// even if the series rose to 14 for some hours, and those hours still count as violation time.
PermitResult JudgeLimit(const PermitLimit& limit, const time_criteria::Series& values,
                        std::span<const double> flow, const time_criteria::Window& window) {
  namespace tc = time_criteria;
  const tc::Spells spells = tc::Above(values, window, limit.value);
  PermitResult r{};
  // For most criteria the figure is compared with the limit's value; hours_above replaces this
  // with its allowed hours.
  double allowed = limit.value;
  switch (limit.criterion) {
    case PermitCriterion::kAverage:
      r.value = limit.flow_weighted ? tc::WeightedAverage(values, flow, window)
                                    : tc::TimeAverage(values, window);
      break;
    case PermitCriterion::kPercentile:
      r.value = tc::Percentile(values, window, limit.percentile);
      break;
    case PermitCriterion::kMaximum:
      r.value = tc::Maximum(values, window);
      break;
    case PermitCriterion::kHoursAbove:
      // Here the limit's value is only the threshold of the spells: 0.25 d above it gives 6 h,
      // which meets an allowance of 8 h. A window without time gives NaN, since 0 h would pass as
      // met.
      r.value = spells.window_time > 0 ? spells.time_above * kHoursPerDay : kNaN;
      allowed = limit.hours;
      break;
  }
  // A figure equal to the allowed one is met; one that is not finite is not.
  r.met = std::isfinite(r.value) && r.value <= allowed;
  // In a window of 7 d, 0.35 d above the value makes 5 %.
  r.violation_percent =
      spells.window_time > 0 ? kPercent * spells.time_above / spells.window_time : kNaN;
  r.violations = spells.count;
  r.longest_hours = spells.longest * kHoursPerDay;
  return r;
}

nlohmann::json PermitJson(const EvaluationRecord& record, const time_criteria::Window& window) {
  nlohmann::json limits = nlohmann::json::object();
  for (std::size_t i = 0; i < record.limits().size(); ++i) {
    const PermitLimit& l = record.limits()[i];
    const PermitResult r = JudgeRecorded(record, i, window);
    // The JSON object sorts its keys, so "order" keeps the limit's position in the permit.
    nlohmann::json item = {{"order", i},
                           {"quantity", l.quantity},
                           {"criterion", CriterionName(l.criterion)},
                           {"limit", l.value},
                           {"unit", record.LimitUnit(i)},
                           {"value", Number(r.value)},
                           {"met", r.met},
                           {"violation_percent", Number(r.violation_percent)},
                           {"violations", r.violations},
                           {"longest_violation_hours", Number(r.longest_hours)}};
    if (l.criterion == PermitCriterion::kPercentile) item["percentile"] = l.percentile;
    if (l.criterion == PermitCriterion::kHoursAbove) item["allowed_hours"] = l.hours;
    // Keyed by Key(), so of two limits with the same key the later one remains.
    limits[l.Key()] = item;
  }
  return {{"window", {{"start_day", Number(window.start)}, {"end_day", Number(window.end)}}},
          {"limits", limits}};
}

void PrintPermit(std::ostream& out, const std::string& experiment, const EvaluationRecord& record,
                 const time_criteria::Window& window) {
  if (record.limits().empty()) return;
  out << experiment << " permit (days " << window.start << " to " << window.end << "):\n";
  for (std::size_t i = 0; i < record.limits().size(); ++i) {
    const PermitLimit& l = record.limits()[i];
    const PermitResult r = JudgeRecorded(record, i, window);
    // A width applies to the next item only and is set for each column, whereas a precision lasts
    // until it is changed; that is why the spell figures below set their own.
    out << "  " << std::left << std::setw(kKeyWidth) << l.Key() << std::right
        << std::setw(kValueWidth) << std::setprecision(kPrecision) << r.value;
    if (l.criterion == PermitCriterion::kHoursAbove) {
      out << " h above " << l.value << " (allowed " << l.hours << " h)";
    } else {
      out << " (limit " << l.value << ' ' << record.LimitUnit(i) << ")";
    }
    out << "  " << (r.met ? "met" : "VIOLATED") << "; above " << l.value << ": "
        << std::setprecision(3) << r.violation_percent << " % of the time, " << r.violations
        << " times, longest " << r.longest_hours << " h\n";
  }
}

}  // namespace nerola::host
