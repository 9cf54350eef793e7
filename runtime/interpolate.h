// Straight-line interpolation for model code.
#ifndef NEROLA_RUNTIME_INTERPOLATE_H
#define NEROLA_RUNTIME_INTERPOLATE_H

namespace nerola::runtime {

// The line through (x1, y1) and (x2, y2) at x, extended beyond the interval
// (nothing is clamped). With x1 == x2 (exact) it is a step: y2 from x1 on,
// y1 before it.
double InterpolateLinear(double x, double x1, double y1, double x2, double y2);

}  // namespace nerola::runtime

#endif  // NEROLA_RUNTIME_INTERPOLATE_H
