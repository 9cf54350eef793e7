// Averages over a run, by the trapezoid rule between accepted steps: time
// averages, effluent concentrations weighted by the permeate flow, and the
// energy used per m3 of permeate.
#ifndef NEROLA_HOST_AVERAGES_H
#define NEROLA_HOST_AVERAGES_H

#include <functional>
#include <string>
#include <vector>

namespace nerola::host {

struct AverageValue {
  std::string name;
  std::string unit;
  double value;
};

class Averages {
 public:
  enum class Kind { kTime, kFlowWeighted };
  using Reader = std::function<double()>;

  // `flow` is the weight of flow-weighted averages (m3/d); `energy` the sum
  // of all cumulative energies (kWh).
  Averages(Reader flow, Reader energy);

  void Add(std::string name, std::string unit, Kind kind, Reader read);

  // Starts a new window at `time` from the current values.
  void Begin(double time);
  // Extends the window to `time` with the current values.
  void Advance(double time);

  double duration() const { return last_time_ - start_time_; }
  // The averages of the window, then "EnergyPerVolume" (kWh/m3) and
  // "PermeateVolume" (m3). NaN where the window is empty.
  std::vector<AverageValue> Results() const;

 private:
  struct Entry {
    std::string name;
    std::string unit;
    Kind kind;
    Reader read;
    double last = 0;
    double integral = 0;
  };
  Reader flow_;
  Reader energy_;
  std::vector<Entry> entries_;
  double start_time_ = 0, last_time_ = 0;
  double last_flow_ = 0, volume_ = 0;
  double start_energy_ = 0, last_energy_ = 0;
  bool begun_ = false;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_AVERAGES_H
