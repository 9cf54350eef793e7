// A run of the plant that its caller drives: integrate to a time, read any
// symbol or calculated variable, hold a kernel input at a new value, go on.
// A control strategy outside the plant (in Python, say) works as a plant's
// control system does: it samples, decides and holds its outputs until the
// next sample. Each change of an input is a jump of the right-hand side, so
// the integrator restarts exactly there. The run has the Dynamic
// experiment's inputs (the series where it has one, unless an input is held)
// and its per-step work; output rows at a fixed interval are kept.
#ifndef NEROLA_HOST_SIMULATION_STEPPED_RUN_H
#define NEROLA_HOST_SIMULATION_STEPPED_RUN_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/simulation/experiment.h"

namespace nerola::host {

// Output rows so far: time and one value per variable.
struct SteppedRows {
  std::vector<std::string> names;
  std::vector<std::string> units;
  std::vector<double> times;   // d
  std::vector<double> values;  // row by row
};

class SteppedRun {
 public:
  // `settings` as for a Dynamic experiment (its `days` is not used: the
  // caller says how far); `settings.variables` are the output rows' columns
  // and the calculated variables that can be read.
  SteppedRun(const ModelLibraryHandle& library, const ExperimentSettings& settings, Log& log);
  ~SteppedRun();
  SteppedRun(const SteppedRun&) = delete;
  SteppedRun& operator=(const SteppedRun&) = delete;

  double time() const { return time_; }
  // Integrates to `t` (not before the present), segment by segment between
  // the waste timer's switching times, with the output rows on the way.
  // Throws std::runtime_error (an IntegratorError, a content below zero);
  // the run stays at its last accepted step then.
  void RunUntil(double t);
  // The present value of a symbol or of a loaded calculated variable.
  // Throws DescriptionError for a name that is neither.
  double Read(const std::string& name) const;
  // Holds the kernel-filled input `name` at `value` from now on (a series
  // no longer drives it); the integrator restarts at the present time.
  // Throws DescriptionError for a name that is no such input, or a value
  // outside its valid range.
  void Hold(const std::string& name, double value);

  const SteppedRows& rows() const { return rows_; }
  IntegratorStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  double time_ = 0;
  SteppedRows rows_;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_STEPPED_RUN_H
