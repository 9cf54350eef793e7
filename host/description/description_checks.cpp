// Values checked against the valid ranges of the symbol table
// (plant/valid_ranges.h): what is physically possible, or what the plant's
// equations can take. The plant divides by some of these unguarded, and
// takes the others without a check: a negative flow or a fraction above 1
// runs to nonsense instead of failing.
#include <cmath>

#include "host/common/number_format.h"
#include "host/description/description_detail.h"

namespace nerola::host::detail {

std::string RangeWithUnit(const layout::ValidRange& range, std::string_view unit) {
  std::string text = range.HasLow() && range.HasHigh() && !range.is_switch ? "in " : "";
  text += symbols::RangeText(range);
  // A dimensionless value has no unit to state; a switch has two values.
  if (!unit.empty() && unit != "-" && !range.is_switch) {
    text += ' ';
    text += unit;
  }
  return text;
}

std::string OutOfRange(std::string_view name, double value, const layout::Rule& rule,
                       std::string_view unit) {
  return Quoted(name) + " = " + FormatRoundTrip(value) + ": must be " +
         RangeWithUnit(rule.range, unit) + " (" + rule.why + ")";
}

std::string_view ConcentrationUnit(int component) {
  return symbols::At(layout::Array::AlgVars, layout::alg::AeratedTank_C + component)
      ->unit_of_measure;
}

std::optional<std::string> CheckValue(const symbols::Symbol& s, double value) {
  if (!std::isfinite(value)) return Quoted(s.name) + " is not a finite number";
  if (s.rule == nullptr || s.rule->range.Contains(value)) return std::nullopt;
  return OutOfRange(s.name, value, *s.rule, s.unit_of_measure);
}

}  // namespace nerola::host::detail
