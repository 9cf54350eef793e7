/*
 * Evaluates one line formula, with a comparison instead where its divisor would vanish.
 */
#include "runtime/interpolate.h"

namespace nerola::runtime {

double InterpolateLinear(double x, double x1, double y1, double x2, double y2) {
  if (x1 != x2) return ((x - x1) * (y2 - y1)) / (x2 - x1) + y1;
  return x >= x1 ? y2 : y1;
}

}  // namespace nerola::runtime
