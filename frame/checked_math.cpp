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
    // Only finite arguments fail: pow(0, -inf) is infinite by right.
    if (finite_args && base == 0.0 && exponent < 0.0) {
      kind = kSingularity;
    } else if (finite_args) {
      kind = kOverflow;
    }
  } else if (result == 0.0 && base != 0.0 && finite_args) {
    // Underflow means the result could not be represented and became zero. A
    // subnormal result is represented (if with fewer digits) and is no failure,
    // as the math library itself does not report it either.
    kind = kUnderflow;
  }
  if (kind != 0) {
    ReportMathError(MathErrorRecord{kind, "pow", base, exponent, result});
  }
  return result;
}

double CheckedPowMiss(PowMemo& memo, double base, double exponent) {
  const double result = std::pow(base, exponent);
  if (std::isnormal(result)) [[likely]] {
    memo = {std::bit_cast<std::uint64_t>(base), std::bit_cast<std::uint64_t>(exponent), result,
            true};
    return result;
  }
  memo.valid = false;
  return ReportPowFailure(base, exponent, result);
}

}  // namespace nerola::frame
