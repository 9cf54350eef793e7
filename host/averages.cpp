/*
 * Integrates each reading over a window and divides only when results are asked for. Begin takes
 * the first sample, each Advance adds one trapezoid from the previous sample to the new one, and
 * Results divides by elapsed time or by accumulated volume.
 */
#include "host/averages.h"

#include <limits>

namespace nerola::host {

Averages::Averages(Reader flow, Reader energy)
    : flow_(std::move(flow)), energy_(std::move(energy)) {}

void Averages::Add(std::string name, std::string unit, Kind kind, Reader read) {
  entries_.push_back(Entry{std::move(name), std::move(unit), kind, std::move(read)});
}

void Averages::Begin(double time) {
  begun_ = true;
  start_time_ = last_time_ = time;
  last_flow_ = flow_();
  volume_ = 0;
  start_energy_ = last_energy_ = energy_();
  for (Entry& e : entries_) {
    e.last = e.read();
    e.integral = 0;
  }
}

void Averages::Advance(double time) {
  if (!begun_) {
    Begin(time);
    return;
  }
  const double dt = time - last_time_;
  // A repeated or earlier time adds nothing, and returning before any reader is called keeps the
  // stored samples paired with last_time_.
  if (dt <= 0) return;
  const double flow = flow_();
  for (Entry& e : entries_) {
    const double value = e.read();
    if (e.kind == Kind::kTime) {
      e.integral += 0.5 * (e.last + value) * dt;
    } else {
      // The products are averaged, not their factors: 10 at flow 100, then 20 at flow 300, over dt
      // = 1 adds 3500; divided by a volume of 200 that is 17.5.
      e.integral += 0.5 * (e.last * last_flow_ + value * flow) * dt;
    }
    e.last = value;
  }
  volume_ += 0.5 * (last_flow_ + flow) * dt;
  // Replaced only after the loop, since every flow-weighted entry still needs the previous flow.
  last_flow_ = flow;
  last_energy_ = energy_();
  last_time_ = time;
}

std::vector<AverageValue> Averages::Results() const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double span = last_time_ - start_time_;
  std::vector<AverageValue> results;
  for (const Entry& e : entries_) {
    const double divisor = e.kind == Kind::kTime ? span : volume_;
    results.push_back({e.name, e.unit, divisor > 0 ? e.integral / divisor : kNaN});
  }
  results.push_back(
      {"EnergyPerVolume", "kWh/m3", volume_ > 0 ? (last_energy_ - start_energy_) / volume_ : kNaN});
  results.push_back({"PermeateVolume", "m3", volume_});
  return results;
}

}  // namespace nerola::host
