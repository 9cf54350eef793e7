#include "host/common/time_criteria.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nerola::host::time_criteria {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPercentOfWhole = 100.0;

// One piece of the series inside the window: from (t0, v0) to (t1, v1), with
// t1 > t0, and the weights at both ends where there are weights.
struct Piece {
  double t0, t1, v0, v1, w0, w1;
};

double Interpolate(double t, double ta, double tb, double a, double b) {
  if (tb <= ta) return b;
  return a + (b - a) * ((t - ta) / (tb - ta));
}

// Calls `visit` with every piece of positive length inside the window, in
// time order.
template <typename Visit>
void ForEachPiece(const Series& s, std::span<const double> weights, const Window& window,
                  Visit visit) {
  const std::size_t n = std::min(s.times.size(), s.values.size());
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double ta = s.times[i], tb = s.times[i + 1];
    if (!(tb > ta)) continue;
    const double t0 = std::max(ta, window.start), t1 = std::min(tb, window.end);
    if (!(t1 > t0)) continue;
    const double va = s.values[i], vb = s.values[i + 1];
    const double wa = weights.empty() ? 1 : weights[i];
    const double wb = weights.empty() ? 1 : weights[i + 1];
    visit(Piece{t0, t1, Interpolate(t0, ta, tb, va, vb), Interpolate(t1, ta, tb, va, vb),
                Interpolate(t0, ta, tb, wa, wb), Interpolate(t1, ta, tb, wa, wb)});
  }
}

}  // namespace

double TimeAverage(const Series& series, const Window& window) {
  double integral = 0, span = 0;
  ForEachPiece(series, {}, window, [&](const Piece& p) {
    integral += 0.5 * (p.v0 + p.v1) * (p.t1 - p.t0);
    span += p.t1 - p.t0;
  });
  return span > 0 ? integral / span : kNaN;
}

double WeightedAverage(const Series& series, std::span<const double> weights,
                       const Window& window) {
  double integral = 0, weight = 0;
  ForEachPiece(series, weights, window, [&](const Piece& p) {
    const double dt = p.t1 - p.t0;
    integral += 0.5 * (p.v0 * p.w0 + p.v1 * p.w1) * dt;
    weight += 0.5 * (p.w0 + p.w1) * dt;
  });
  return weight > 0 ? integral / weight : kNaN;
}

double Maximum(const Series& series, const Window& window) {
  double maximum = kNaN;
  ForEachPiece(series, {}, window, [&](const Piece& p) {
    const double m = std::max(p.v0, p.v1);
    if (std::isnan(maximum) || m > maximum) maximum = m;
  });
  return maximum;
}

double Increase(const Series& series, const Window& window) {
  double first = kNaN, last = kNaN;
  ForEachPiece(series, {}, window, [&](const Piece& p) {
    if (std::isnan(first)) first = p.v0;
    last = p.v1;
  });
  return last - first;
}

// The time at or below v grows with v: on a sloped piece evenly, at the rate
// dt/(v_high − v_low) between its two values; a flat piece adds its whole
// length at its value. The events of all pieces, swept in value order, give
// the value where that time reaches the share asked for.
double Percentile(const Series& series, const Window& window, double percent) {
  struct Event {
    double value;
    double rate_change;  // of d(time)/d(value)
    double step;         // time added at once (a flat piece)
  };
  std::vector<Event> events;
  double total = 0;
  ForEachPiece(series, {}, window, [&](const Piece& p) {
    const double dt = p.t1 - p.t0;
    total += dt;
    const double low = std::min(p.v0, p.v1), high = std::max(p.v0, p.v1);
    if (high > low) {
      const double rate = dt / (high - low);
      events.push_back({low, rate, 0});
      events.push_back({high, -rate, 0});
    } else {
      events.push_back({low, 0, dt});
    }
  });
  if (!(total > 0)) return kNaN;
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.value < b.value; });
  const double target = std::clamp(percent, 0.0, kPercentOfWhole) / kPercentOfWhole * total;
  double reached = 0, rate = 0, at = events.front().value;
  for (const Event& e : events) {
    const double before = reached + rate * (e.value - at);
    if (rate > 0 && before >= target) return at + (target - reached) / rate;
    reached = before;
    at = e.value;
    if (e.step > 0 && reached + e.step >= target) return at;
    reached += e.step;
    rate = std::max(0.0, rate + e.rate_change);
  }
  // Rounding left the last bit of time unreached: the top of the range.
  return at;
}

Spells Above(const Series& series, const Window& window, double threshold) {
  Spells spells;
  bool in_spell = false;
  double spell = 0;
  auto close = [&] {
    if (in_spell) spells.longest = std::max(spells.longest, spell);
    in_spell = false;
    spell = 0;
  };
  ForEachPiece(series, {}, window, [&](const Piece& p) {
    spells.window_time += p.t1 - p.t0;
    // The part of the piece above the threshold is one interval at most.
    const bool start_above = p.v0 > threshold, end_above = p.v1 > threshold;
    double from = p.t0, to = p.t1;
    if (!start_above && !end_above) {
      close();
      return;
    }
    if (start_above != end_above) {
      const double crossing = p.t0 + (threshold - p.v0) / (p.v1 - p.v0) * (p.t1 - p.t0);
      if (start_above) {
        to = crossing;
      } else {
        from = crossing;
      }
    }
    // A spell goes on across samples and across a piece's start only when
    // the value there is above (a jump to below ends it).
    if (!(in_spell && start_above)) {
      close();
      in_spell = true;
      ++spells.count;
    }
    spell += to - from;
    spells.time_above += to - from;
    if (!end_above) close();
  });
  close();
  return spells;
}

}  // namespace nerola::host::time_criteria
