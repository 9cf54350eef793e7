// Averages over a run, by the trapezoid rule between accepted steps, of the
// summarised quantities: time averages, effluent concentrations weighted by
// the permeate flow, the energy used per m3 of permeate. In a Steady State
// the averages cover the last completed waste cycle; otherwise the run.
#ifndef NEROLA_HOST_OUTPUTS_AVERAGES_H
#define NEROLA_HOST_OUTPUTS_AVERAGES_H

#include <span>
#include <string>
#include <vector>

#include "host/outputs/summarised_quantities.h"
#include "host/simulation/run_observer.h"

namespace nerola::host {

// The unit a weighting gives its quantity (energy per volume, a volume), or
// empty where the quantity keeps the unit of the variables it sums.
std::string_view WeightedUnit(Weighting weighting);

struct AverageValue {
  std::string name;
  std::string unit;
  double value;
};

class Averages : public RunObserver {
 public:
  explicit Averages(std::span<const SummarisedQuantity> quantities = kSummarisedQuantities);

  // The variables the averages read: the plug-ins a run must load for them.
  static std::vector<std::string> VariablesRead(
      std::span<const SummarisedQuantity> quantities = kSummarisedQuantities);

  void OnRunStart(const RunStart& start) override;
  void OnAcceptedStep(const PlantSnapshot& snapshot) override;
  void OnCycleEnd(double time) override;

  // The averages of the reported window in the order of the quantities; NaN
  // where the window is empty.
  std::vector<AverageValue> Results() const;
  // Where the reported window starts, d; 0 before a run started.
  double window_start_day() const;

 private:
  // Sums over one window.
  struct Window {
    double start_time = 0, last_time = 0;
    double last_flow = 0, volume = 0;
    double start_energy = 0, last_energy = 0;
    std::vector<double> last;      // per quantity
    std::vector<double> integral;  // per quantity
  };
  struct Entry {
    const SummarisedQuantity* quantity;
    std::string unit;
    std::vector<Probe> parts;  // summed
    double Read() const;
  };
  void Begin(double time);
  void Advance(double time);
  std::vector<AverageValue> ResultsOf(const Window& window) const;
  double TotalEnergy() const;

  std::span<const SummarisedQuantity> quantities_;
  std::vector<Entry> entries_;
  std::vector<Probe> flow_;    // one: the permeate flow
  std::vector<Probe> energy_;  // the plant's cumulative energies, kWh
  Window window_;
  Window last_cycle_;
  bool cycle_completed_ = false;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_AVERAGES_H
