// Criteria of one quantity over a window of time, as permits and benchmark
// evaluations state them: the average (by time or weighted by a flow), the
// maximum, a percentile, and the time spent above a value with the number
// and the longest of those spells.
//
// A series is a list of samples (time, value) at non-decreasing times, the
// quantity linear between two samples; a repeated time marks a jump (the
// value before and after a restart). Every criterion is exact for that
// piecewise-linear course, so a hand computation gives the same number:
//
//   average          ∫ v dt / T                   (trapezoid between samples)
//   weighted average ∫ v·w dt / ∫ w dt            (trapezoid of the products)
//   maximum          max v over the window, its edges included
//   percentile p     the value v_p such that v <= v_p for p % of the window's time
//   above c          time with v > c; a spell is a stretch of v > c, however
//                    many samples it spans
//
// The window [start, end] is clipped to the series' own span; the values at
// its edges are interpolated. Studies read the same criteria from their runs'
// series, so these definitions are the only ones.
#ifndef NEROLA_HOST_COMMON_TIME_CRITERIA_H
#define NEROLA_HOST_COMMON_TIME_CRITERIA_H

#include <span>

namespace nerola::host::time_criteria {

struct Window {
  double start;
  double end;
};

struct Series {
  std::span<const double> times;
  std::span<const double> values;
};

// NaN where the window holds no time (or no weight).
double TimeAverage(const Series& series, const Window& window);
// `weights` sampled at the series' times (a flow for a flow-weighted mean).
double WeightedAverage(const Series& series, std::span<const double> weights, const Window& window);
double Maximum(const Series& series, const Window& window);
// The value at the window's end less that at its start: what a cumulative
// quantity (an energy) gained over the window.
double Increase(const Series& series, const Window& window);
// `percent` in [0, 100]: 0 gives the minimum, 100 the maximum.
double Percentile(const Series& series, const Window& window, double percent);

struct Spells {
  double time_above = 0;   // in the series' time unit
  int count = 0;           // stretches of v > threshold
  double longest = 0;      // the longest of them
  double window_time = 0;  // the time the window covers
};
Spells Above(const Series& series, const Window& window, double threshold);

}  // namespace nerola::host::time_criteria

#endif  // NEROLA_HOST_COMMON_TIME_CRITERIA_H
