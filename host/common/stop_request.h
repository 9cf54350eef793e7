// A request to stop a run early, made from a signal handler (Ctrl-C, a
// scheduler's SIGTERM) and read by the run loop after every step, so that a
// run ends as a failed run with its results written, never in mid-row.
#ifndef NEROLA_HOST_COMMON_STOP_REQUEST_H
#define NEROLA_HOST_COMMON_STOP_REQUEST_H

#include <memory>

namespace nerola::host {

// The signal that asked to stop, or 0.
int StopRequested();
// Async-signal-safe: only stores the number.
void RequestStop(int signal_number);
void ClearStopRequest();

// What a write to a pipe whose reader has gone does while StopOnSignals
// lives: end the process (the default), or fail the write, so that a program
// that talks to worker processes sees a dead worker by its pipe.
enum class BrokenPipe { kEndsProcess, kFailsWrite };

// Installs handlers for SIGINT and SIGTERM that request a stop, for the
// lifetime of the object; the previous handlers come back after it. A second
// signal while a stop is pending ends the process at once, as the default
// handler would.
class StopOnSignals {
 public:
  explicit StopOnSignals(BrokenPipe broken_pipe = BrokenPipe::kEndsProcess);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_COMMON_STOP_REQUEST_H
