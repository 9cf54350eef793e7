// The waste timer's phase rule, the one statement of it: the plant's timer
// evaluates it inside ComputeState, and a host follows it to stop its
// integrator where the timer switches.
//
//   L = d1 + d2
//   s = P + L if t - P >= L, else P        (P: remembered cycle start)
//   second phase if t - s >= d1, else first
//
// Both comparisons are inclusive and are made on the differences t - P and
// t - s as written: P + L itself may round to a time at which t - P is still
// below L, so a switching time is found from the rule, not from the sum.
#ifndef NEROLA_PLANT_WASTE_TIMER_RULE_H
#define NEROLA_PLANT_WASTE_TIMER_RULE_H

#include <cmath>
#include <limits>

namespace nerola::plant::waste_timer {

inline double CycleLength(double duration1, double duration2) { return duration1 + duration2; }

// The cycle start an evaluation at `time` works from: at most one cycle past
// the remembered start, however far `time` lies ahead.
inline double CycleStart(double time, double remembered_start, double length) {
  return (time - remembered_start >= length) ? remembered_start + length : remembered_start;
}

inline bool InSecondPhase(double time, double cycle_start, double duration1) {
  return time - cycle_start >= duration1;
}

// The timer output at `time`: y1 in the first phase, y2 in the second.
inline double Output(double time, double remembered_start, double duration1, double duration2,
                     double output1, double output2) {
  const double start = CycleStart(time, remembered_start, CycleLength(duration1, duration2));
  return InSecondPhase(time, start, duration1) ? output2 : output1;
}

// Whether the durations make a cycle that a schedule can follow.
inline bool HasCycle(double duration1, double duration2) {
  return duration1 >= 0 && duration2 >= 0 && CycleLength(duration1, duration2) > 0;
}

// The first time t' with t' - start >= offset.
inline double FirstTimeAtOffset(double start, double offset) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  double t = start + offset;
  while (t - start < offset) t = std::nextafter(t, kInfinity);
  while (std::nextafter(t, -kInfinity) - start >= offset) t = std::nextafter(t, -kInfinity);
  return t;
}

// The first time after `time` at which the timer switches phase or begins a
// cycle, for a remembered start that follows the timer from cycle to cycle
// (each cycle start is the previous one plus L, as the plant forms it).
// Needs HasCycle(duration1, duration2). Exact to the last bit where the
// differences are evaluated in double, as on x86-64; x87 code may compare
// them in its wider registers.
inline double NextSwitch(double remembered_start, double time, double duration1, double duration2) {
  const double length = CycleLength(duration1, duration2);
  double start = remembered_start;
  // Behind by more than a cycle (a start far in the past): walk forward.
  while (time - start >= length) {
    const double next = start + length;
    // A cycle too short to move a start this large: the timer never switches.
    if (next == start) return std::numeric_limits<double>::infinity();
    start = next;
  }
  if (!InSecondPhase(time, start, duration1)) return FirstTimeAtOffset(start, duration1);
  return FirstTimeAtOffset(start, length);
}

}  // namespace nerola::plant::waste_timer

#endif  // NEROLA_PLANT_WASTE_TIMER_RULE_H
