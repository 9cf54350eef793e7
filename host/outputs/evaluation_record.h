// What a run is judged by, sampled at every accepted step: the effluent's
// flow and quality, the waste sludge, the energies, the oxygen transferred
// and the nitrogen and phosphorus loads (the indices' channels), and every
// quantity a permit limit names. The permit and the indices are computed
// from these series over the evaluation window (outputs/permit_results.h,
// outputs/indices.h).
#ifndef NEROLA_HOST_OUTPUTS_EVALUATION_RECORD_H
#define NEROLA_HOST_OUTPUTS_EVALUATION_RECORD_H

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/common/permit.h"
#include "host/simulation/run_observer.h"

namespace nerola::host {

// The channels the indices read, in record order. Concentrations g/m3,
// flows m3/d, loads and rates g/d, energies cumulative kWh.
enum IndexChannel : int {
  kEffluentFlow,
  kEffluentTss,
  kEffluentCod,
  kEffluentBod,
  kEffluentTkn,
  kEffluentNitrate,
  kEffluentTp,
  kWasteFlow,
  kWasteTss,
  kWasteCod,
  kAerationEnergy,
  kPumpingEnergy,
  kMixingEnergy,
  kOxygenTransferred,  // g O2/d into the three tanks
  kInfluentN,          // g N/d
  kInfluentP,
  kEffluentN,
  kEffluentP,
  kNitrogenGasFormed,  // g N/d, by denitrification
  kIndexChannelCount
};

// Series of the index channels on one time axis: channels[c][i] at times[i].
struct IndexSeries {
  std::span<const double> times;
  std::array<std::span<const double>, kIndexChannelCount> channels;
};

class EvaluationRecord : public RunObserver {
 public:
  // Before a run (or without one) every series is empty.
  explicit EvaluationRecord(std::vector<PermitLimit> limits = {})
      : limits_(std::move(limits)), limit_units_(limits_.size()), limit_values_(limits_.size()) {
    for (std::size_t i = 0; i < limits_.size(); ++i) limit_units_[i] = limits_[i].unit;
  }

  // The variables the record reads through probes: the plug-ins a run must
  // load for the permit.
  static std::vector<std::string> VariablesRead(const std::vector<PermitLimit>& limits);

  void OnRunStart(const RunStart& start) override;
  void OnAcceptedStep(const PlantSnapshot& snapshot) override;

  const std::vector<double>& times() const { return times_; }
  IndexSeries Indices() const;
  // The series of limit `i`'s quantity, and its unit.
  std::span<const double> LimitSeries(std::size_t i) const { return limit_values_[i]; }
  const std::string& LimitUnit(std::size_t i) const { return limit_units_[i]; }
  const std::vector<PermitLimit>& limits() const { return limits_; }

 private:
  void Sample(const PlantSnapshot& snapshot);

  std::vector<PermitLimit> limits_;
  std::vector<std::vector<Probe>> limit_parts_;
  std::vector<std::string> limit_units_;
  std::vector<double> times_;
  std::array<std::vector<double>, kIndexChannelCount> channels_;
  std::vector<std::vector<double>> limit_values_;
  std::array<double, kComponentCount> n_content_{}, p_content_{};
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_EVALUATION_RECORD_H
