#include "frame/checked_math.h"

#include "frame/services.h"

namespace nerola::frame {

double ReportPowFailure(double base, double exponent, double result) {
  int32_t kind = 0;
  const bool finite_args = std::isfinite(base) && std::isfinite(exponent);
  if (std::isnan(result)) {
    // Negative finite base with a non-integer exponent.
    if (finite_args && base < 0.0 && std::trunc(exponent) != exponent) kind = kDomain;
  } else if (std::isinf(result)) {
    if (base == 0.0 && exponent < 0.0) {
      kind = kSingularity;
    } else if (finite_args) {
      kind = kOverflow;
    }
  } else if (base != 0.0 && std::isfinite(base) && std::isfinite(exponent)) {
    // A zero or subnormal result from a non-zero finite base.
    kind = kUnderflow;
  }
  if (kind != 0) {
    ReportMathError(MathErrorRecord{kind, "pow", base, exponent, result});
  }
  return result;
}

}  // namespace nerola::frame
