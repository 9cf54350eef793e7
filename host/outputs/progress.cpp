/*
 * Draws a run's progress as one terminal line, rewritten in place. Start sets the range and draws
 * the empty bar, Update redraws it as the run's time advances, and Finish erases the line; before
 * Start and after Finish, Update does nothing.
 */
#include "host/outputs/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace nerola::host {
namespace {
constexpr int kBarWidth = 40;
constexpr int kPermille = 1000;
// Redraw only when the bar moves by this many permille.
constexpr int kRedrawPermille = 2;
}  // namespace

Progress::Progress(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

Progress Progress::ForStandardError() { return Progress(stderr, isatty(STDERR_FILENO) != 0); }

void Progress::OnRunStart(const RunStart& start) {
  Start(std::string(start.experiment), start.start_day, start.end_day);
}

void Progress::Start(const std::string& label, double from, double to) {
  label_ = label;
  from_ = from;
  // An empty or reversed range becomes one long, since Update divides by it.
  to_ = to > from ? to : from + 1.0;
  // Two permille below zero, so that the first Update, at 0, passes the redraw test.
  drawn_ = -kRedrawPermille;
  active_ = true;
  Update(from);
}

void Progress::Update(double value) {
  if (!enabled_ || !active_) return;
  const double fraction = std::clamp((value - from_) / (to_ - from_), 0.0, 1.0);
  const int permille = static_cast<int>(std::lround(fraction * kPermille));
  // The full bar is drawn even after a move of one permille, 999 to 1000.
  if (permille - drawn_ < kRedrawPermille && permille != kPermille) return;
  drawn_ = permille;
  const int filled = permille * kBarWidth / kPermille;
  std::fprintf(out_, "\r%-8s [%.*s%*s] %5.1f%% (day %.2f)", label_.c_str(), filled,
               "########################################", kBarWidth - filled, "", permille / 10.0,
               value);
  std::fflush(out_);
}

void Progress::Finish() {
  if (enabled_ && active_) {
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  }
  active_ = false;
}

}  // namespace nerola::host
