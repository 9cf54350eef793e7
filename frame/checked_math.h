// The power function for model code. The platform's math library has no error
// hook, so a failing call is recognised from its arguments and result and
// reported through ReportMathError; the computation goes on with pow's result.
#ifndef NEROLA_FRAME_CHECKED_MATH_H
#define NEROLA_FRAME_CHECKED_MATH_H

#include <cmath>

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

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_CHECKED_MATH_H
