// The two-phase periodic waste timer, evaluated inside ComputeState by the
// rule of waste_timer_rule.h. The remembered start P advances only when
// ComputeOutput copies the cycle start s into PrevVars, at most one cycle
// per call.
#ifndef NEROLA_PLANT_WASTE_TIMER_H
#define NEROLA_PLANT_WASTE_TIMER_H

#include "plant/layout.h"
#include "plant/waste_timer_rule.h"

namespace nerola::plant {

// Writes the cycle length, the cycle start seen by this evaluation and the
// timer output from the kernel's durations and phase outputs.
inline void EvaluateWasteTimer(double time, double remembered_start, double* alg) {
  using namespace layout::alg;
  const double length =
      waste_timer::CycleLength(alg[WasteTimer_Duration1], alg[WasteTimer_Duration2]);
  alg[WasteTimer_CycleLength] = length;
  const double start = waste_timer::CycleStart(time, remembered_start, length);
  alg[WasteTimer_CycleStart] = start;
  alg[WasteTimer_Output] = waste_timer::InSecondPhase(time, start, alg[WasteTimer_Duration1])
                               ? alg[WasteTimer_Output2]
                               : alg[WasteTimer_Output1];
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_WASTE_TIMER_H
