// The two-phase periodic waste timer, evaluated inside ComputeState.
//
//   L = d1 + d2
//   s = P + L if t - P >= L, else P        (P: remembered cycle start)
//   y = y2 if t - s >= d1, else y1
//
// Both comparisons are inclusive. The remembered start P advances only when
// ComputeOutput copies s into PrevVars, at most one cycle per call.
#ifndef NEROLA_PLANT_WASTE_TIMER_H
#define NEROLA_PLANT_WASTE_TIMER_H

#include "plant/layout.h"

namespace nerola::plant {

// Writes the cycle length, the cycle start seen by this evaluation and the
// timer output from the kernel's durations and phase outputs.
inline void EvaluateWasteTimer(double time, double remembered_start, double* alg) {
  using namespace layout::alg;
  const double length = alg[WasteTimer_Duration1] + alg[WasteTimer_Duration2];
  alg[WasteTimer_CycleLength] = length;
  const double start =
      (time - remembered_start >= length) ? remembered_start + length : remembered_start;
  alg[WasteTimer_CycleStart] = start;
  alg[WasteTimer_Output] = (time - start >= alg[WasteTimer_Duration1]) ? alg[WasteTimer_Output2]
                                                                       : alg[WasteTimer_Output1];
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_WASTE_TIMER_H
