/*
 * Integrates the summarised quantities over a window of accepted steps and turns the integrals
 * into averages. OnRunStart resolves the probes and opens a window, OnAcceptedStep adds one
 * trapezoid to it, and OnCycleEnd sets it aside and opens the next. Results reads the last
 * completed cycle, or the running window while no cycle has been completed.
 */
#include "host/outputs/averages.h"

#include <limits>

#include "plant/layout.h"
#include "plant/symbols.h"
#include "plant/units.h"

namespace nerola::host {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Averages::Averages(std::span<const SummarisedQuantity> quantities) : quantities_(quantities) {}

std::vector<std::string> Averages::VariablesRead(std::span<const SummarisedQuantity> quantities) {
  // The flow is listed even if no quantity sums it, since each window integrates it to get the
  // volume.
  std::vector<std::string> names{std::string(kPermeateFlowName)};
  for (const SummarisedQuantity& q : quantities) {
    for (std::string_view part : q.sum_of) {
      if (!part.empty()) names.emplace_back(part);
    }
  }
  return names;
}

double Averages::Entry::Read() const {
  double sum = 0;
  for (const Probe& p : parts) sum += p.Read();
  return sum;
}

double Averages::TotalEnergy() const {
  double sum = 0;
  for (const Probe& p : energy_) sum += p.Read();
  return sum;
}

std::string_view WeightedUnit(Weighting weighting) {
  switch (weighting) {
    case Weighting::kEnergyPerVolume:
      return "kWh/m3";
    case Weighting::kPermeateVolume:
      return "m3";
    default:
      return {};
  }
}

void Averages::OnRunStart(const RunStart& start) {
  entries_.clear();
  flow_ = {start.resolve(std::string(kPermeateFlowName))};
  energy_.clear();
  for (int slot : plant::units::kEnergySlots) {
    energy_.push_back(start.resolve(symbols::At(layout::Array::AlgVars, slot)->name));
  }
  for (const SummarisedQuantity& q : quantities_) {
    Entry e{&q, {}, {}};
    for (std::string_view part : q.sum_of) {
      if (!part.empty()) e.parts.push_back(start.resolve(std::string(part)));
    }
    const std::string_view weighted = WeightedUnit(q.weighting);
    // A quantity without a unit of its own takes that of its first part, so it needs at least one
    // non-empty name in sum_of.
    e.unit = weighted.empty() ? e.parts.front().unit() : std::string(weighted);
    entries_.push_back(std::move(e));
  }
  cycle_completed_ = false;
  Begin(start.initial.time);
}

void Averages::OnAcceptedStep(const PlantSnapshot& snapshot) { Advance(snapshot.time); }

void Averages::OnCycleEnd(double time) {
  // The closed window ends at its last accepted step; `time` only starts the next one.
  last_cycle_ = window_;
  cycle_completed_ = true;
  Begin(time);
}

void Averages::Begin(double time) {
  window_.start_time = window_.last_time = time;
  // The probes are read at once, so the plant must already hold its values for `time`.
  window_.last_flow = flow_.front().Read();
  window_.volume = 0;
  window_.start_energy = window_.last_energy = TotalEnergy();
  window_.last.assign(entries_.size(), 0);
  window_.integral.assign(entries_.size(), 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) window_.last[i] = entries_[i].Read();
}

void Averages::Advance(double time) {
  Window& w = window_;
  const double dt = time - w.last_time;
  // A repeated time adds no area, and the stored end values stay as they were.
  if (dt <= 0) return;
  const double flow = flow_.front().Read();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const double value = entries_[i].Read();
    if (entries_[i].quantity->weighting == Weighting::kPermeateFlow) {
      // The product is taken at both ends. Values 2 and 4 with flows 10 and 20 over 0.5 d add 0.5
      // * (20 + 80) * 0.5 = 25; the volume grows by 7.5, so the average is 3.33, not 3.
      w.integral[i] += 0.5 * (w.last[i] * w.last_flow + value * flow) * dt;
    } else {
      w.integral[i] += 0.5 * (w.last[i] + value) * dt;
    }
    w.last[i] = value;
  }
  w.volume += 0.5 * (w.last_flow + flow) * dt;
  // Replaced only now, because the integrals and the volume above need the flow at the step's
  // start.
  w.last_flow = flow;
  w.last_energy = TotalEnergy();
  w.last_time = time;
}

std::vector<AverageValue> Averages::ResultsOf(const Window& w) const {
  const double span = w.last_time - w.start_time;
  std::vector<AverageValue> results;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // Stays NaN when there is no time span or no volume to divide by; a permeate volume is
    // reported even when it is 0.
    double value = kNaN;
    switch (e.quantity->weighting) {
      case Weighting::kTime:
        if (span > 0) value = w.integral[i] / span;
        break;
      case Weighting::kPermeateFlow:
        if (w.volume > 0) value = w.integral[i] / w.volume;
        break;
      case Weighting::kEnergyPerVolume:
        // The energies are cumulative, so the difference counts: from 100 to 130 kWh over 60 m3
        // gives 0.5 kWh/m3.
        if (w.volume > 0) value = (w.last_energy - w.start_energy) / w.volume;
        break;
      case Weighting::kPermeateVolume:
        value = w.volume;
        break;
    }
    results.push_back({std::string(e.quantity->name), e.unit, value});
  }
  return results;
}

std::vector<AverageValue> Averages::Results() const {
  return ResultsOf(cycle_completed_ ? last_cycle_ : window_);
}

double Averages::window_start_day() const {
  // Must choose the window as Results does, or the start day would not belong to the reported
  // values.
  return (cycle_completed_ ? last_cycle_ : window_).start_time;
}

}  // namespace nerola::host
