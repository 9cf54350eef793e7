// The power function for model code. The platform's math library has no error
// hook, so a failing call is recognised from its arguments and result and
// reported through ReportMathError; the computation goes on with pow's result.
#ifndef NEROLA_FRAME_CHECKED_MATH_H
#define NEROLA_FRAME_CHECKED_MATH_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace nerola::frame {

// Classifies a non-normal pow result (domain, singularity, overflow,
// underflow) and reports it when it is a failure; returns `result`.
double ReportPowFailure(double base, double exponent, double result);

// Fast path: a finite, normal result is never a failure, one test decides.
inline double CheckedPow(double base, double exponent) {
  const double result = std::pow(base, exponent);
  if (std::isnormal(result)) [[likely]] {
    return result;
  }
  return ReportPowFailure(base, exponent, result);
}

// One call site's last arguments and normal result. A temperature correction
// theta^(T - T_ref) is asked for at every evaluation, but its arguments change
// only when the temperature does.
struct PowMemo {
  std::uint64_t base_bits = 0;
  std::uint64_t exponent_bits = 0;
  double result = 0.0;
  bool valid = false;
};

// The memo's miss: pow, the memo kept for a normal result, the report of a
// failing one. Out of line, so that a hit costs only the comparisons.
double CheckedPowMiss(PowMemo& memo, double base, double exponent);

// CheckedPow that reuses the memo's result while both arguments are the same
// to the bit. Only a normal result is kept, so a failing call is made, and
// reported, every time.
inline double CheckedPow(PowMemo& memo, double base, double exponent) {
  if (memo.valid && memo.base_bits == std::bit_cast<std::uint64_t>(base) &&
      memo.exponent_bits == std::bit_cast<std::uint64_t>(exponent)) [[likely]] {
    return memo.result;
  }
  return CheckedPowMiss(memo, base, exponent);
}

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_CHECKED_MATH_H
