// A one-line progress bar of a run on standard error, drawn only when it is
// a terminal: an observer of the run's accepted steps.
#ifndef NEROLA_HOST_OUTPUTS_PROGRESS_H
#define NEROLA_HOST_OUTPUTS_PROGRESS_H

#include <cstdio>
#include <string>

#include "host/simulation/run_observer.h"

namespace nerola::host {

class Progress : public RunObserver {
 public:
  // Draws on `out` if `enabled`; otherwise every call does nothing.
  Progress(std::FILE* out, bool enabled);
  // Enabled when standard error is a terminal.
  static Progress ForStandardError();

  void OnRunStart(const RunStart& start) override;
  void OnAcceptedStep(const PlantSnapshot& snapshot) override { Update(snapshot.time); }
  void OnRunEnd(const PlantSnapshot& /*last*/, bool /*complete*/) override { Finish(); }

  void Start(const std::string& label, double from, double to);
  void Update(double value);
  void Finish();

 private:
  std::FILE* out_;
  bool enabled_;
  std::string label_;
  double from_ = 0, to_ = 1;
  int drawn_ = -1;  // last drawn permille
  bool active_ = false;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_PROGRESS_H
