/*
 * Keeps one process-wide stop flag, set by a signal handler or by RequestStop and polled through
 * StopRequested. A StopOnSignals object clears it, installs the handlers and puts the saved ones
 * back when destroyed.
 */
#include "host/common/stop_request.h"

#include <csignal>
#include <memory>
#include <optional>

namespace nerola::host {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void HandleStopSignal(int signal_number) {
  // A request made through RequestStop counts too, so the first real signal after it already takes
  // this branch.
  if (g_stop_signal != 0) {
    // Asked twice: the user means it.
    std::signal(signal_number, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one takes effect once the
    // handler returns.
    std::raise(signal_number);
    return;
  }
  g_stop_signal = signal_number;
}

}  // namespace

int StopRequested() { return g_stop_signal; }
void RequestStop(int signal_number) { g_stop_signal = signal_number; }
void ClearStopRequest() { g_stop_signal = 0; }

struct StopOnSignals::Saved {
  struct sigaction interrupt;
  struct sigaction terminate;
  std::optional<struct sigaction> broken_pipe;
};

StopOnSignals::StopOnSignals(BrokenPipe broken_pipe) : saved_(std::make_unique<Saved>()) {
  ClearStopRequest();
  struct sigaction action {};
  action.sa_handler = &HandleStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_->interrupt);
  sigaction(SIGTERM, &action, &saved_->terminate);
  if (broken_pipe == BrokenPipe::kFailsWrite) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Filling the optional also tells the destructor that SIGPIPE has to be restored.
    sigaction(SIGPIPE, &ignore, &saved_->broken_pipe.emplace());
  }
}

StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGTERM, &saved_->terminate, nullptr);
  if (saved_->broken_pipe) sigaction(SIGPIPE, &*saved_->broken_pipe, nullptr);
}

}  // namespace nerola::host
