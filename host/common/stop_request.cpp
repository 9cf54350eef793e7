#include "host/common/stop_request.h"

#include <csignal>
#include <memory>

namespace nerola::host {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void HandleStopSignal(int signal_number) {
  if (g_stop_signal != 0) {
    // Asked twice: the user means it.
    std::signal(signal_number, SIG_DFL);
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
};

StopOnSignals::StopOnSignals() : saved_(std::make_unique<Saved>()) {
  ClearStopRequest();
  struct sigaction action {};
  action.sa_handler = &HandleStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_->interrupt);
  sigaction(SIGTERM, &action, &saved_->terminate);
}

StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGTERM, &saved_->terminate, nullptr);
}

}  // namespace nerola::host
