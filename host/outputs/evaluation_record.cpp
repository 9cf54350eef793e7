/*
 * Turns each plant snapshot of a run into one row of samples: a time, the index channels and one
 * value per permit limit. A run start drops the earlier series, resolves the limits' variables to
 * probes, derives the nutrient weights from the run's parameters and takes the first sample; each
 * accepted step appends another. All series therefore stay equally long and share one time axis.
 */
#include "host/outputs/evaluation_record.h"

#include "plant/composition.h"
#include "plant/layout.h"
#include "plant/processes.h"
#include "plant/units.h"

namespace nerola::host {
namespace {

namespace alg = layout::alg;
using plant::units::kTanks;

// `sign` turns vectors stored as negative outflows into positive loads: weight 0.5, sign -1 and
// entry -20 add 10 to the sum.
double Dot(const std::array<double, kComponentCount>& weights, const double* vector, double sign) {
  double sum = 0;
  for (int i = 0; i < kComponentCount; ++i) sum += weights[i] * sign * vector[i];
  return sum;
}

}  // namespace

std::vector<std::string> EvaluationRecord::VariablesRead(const std::vector<PermitLimit>& limits) {
  std::vector<std::string> names;
  for (const PermitLimit& l : limits) names.insert(names.end(), l.sum_of.begin(), l.sum_of.end());
  return names;
}

void EvaluationRecord::OnRunStart(const RunStart& start) {
  times_.clear();
  for (std::vector<double>& c : channels_) c.clear();
  limit_parts_.clear();
  limit_units_.clear();
  // Sample indexes the limits' series and probes by limit number, so both need an entry per limit
  // before the first sample below.
  limit_values_.assign(limits_.size(), {});
  for (const PermitLimit& l : limits_) {
    std::vector<Probe> parts;
    // Without a resolver a limit has no parts, and its series records zeros.
    if (start.resolve) {
      for (const std::string& name : l.sum_of) parts.push_back(start.resolve(name));
    }
    // The limit's own unit wins, then that of its first part. This has to be read before `parts`
    // is moved away.
    limit_units_.push_back(!l.unit.empty() || parts.empty() ? l.unit : parts.front().unit());
    limit_parts_.push_back(std::move(parts));
  }
  const NutrientContents contents = ContentsFromParams(start.initial.params.data());
  n_content_ = NitrogenWeights(contents);
  p_content_ = PhosphorusWeights(contents);
  // Total nitrogen, as a permit counts it: dissolved dinitrogen is none.
  n_content_[comp::S_N2] = 0;
  Sample(start.initial);
}

void EvaluationRecord::OnAcceptedStep(const PlantSnapshot& snapshot) { Sample(snapshot); }

void EvaluationRecord::Sample(const PlantSnapshot& s) {
  const auto& a = s.alg_vars;
  double oxygen = 0, nitrogen_gas = 0;
  // The transfer rate is multiplied by the tank's volume to give a load; the conversion entry is
  // summed as it stands.
  for (const plant::TankUnit& t : kTanks) {
    oxygen += a[t.rate + plant::kOxygenTransfer] * a[t.contents.volume];
    nitrogen_gas += a[t.contents.conversion + comp::S_N2];
  }
  // The order must match IndexChannel, because entry c is appended to channel c.
  const double values[kIndexChannelCount] = {
      a[alg::Permeate_1_Q],
      a[alg::Permeate_1_TSS],
      a[alg::Permeate_1_COD],
      kBod5PerBiodegradableCod * a[alg::Permeate_1_BiodegradableCOD],
      a[alg::Permeate_1_TKN],
      a[alg::Permeate_1_C + comp::S_NO - comp::S_I],
      a[alg::Permeate_1_TP],
      a[alg::Waste_1_Q],
      a[alg::Waste_1_TSS],
      a[alg::Waste_1_COD],
      a[alg::AnaerobicTank_AerationEnergy] + a[alg::AnoxicTank_AerationEnergy] +
          a[alg::AeratedTank_AerationEnergy],
      a[alg::AeratedTank_PumpingEnergy] + a[alg::SludgeSplitter_Energy] +
          a[alg::AnoxicSplitter_Energy],
      a[alg::AnaerobicTank_MixingEnergy] + a[alg::AnoxicTank_MixingEnergy] +
          a[alg::AeratedTank_MixingEnergy],
      oxygen,
      // Outflow vectors are negative.
      Dot(n_content_, &a[alg::Municipality_1_Outflow], -1),
      Dot(p_content_, &a[alg::Municipality_1_Outflow], -1),
      Dot(n_content_, &a[alg::AeratedTank_Permeate], -1),
      Dot(p_content_, &a[alg::AeratedTank_Permeate], -1),
      nitrogen_gas,
  };
  times_.push_back(s.time);
  for (int c = 0; c < kIndexChannelCount; ++c) channels_[c].push_back(values[c]);
  for (std::size_t i = 0; i < limits_.size(); ++i) {
    double sum = 0;
    for (const Probe& p : limit_parts_[i]) sum += p.Read();
    limit_values_[i].push_back(limits_[i].factor * sum);
  }
}

// The spans view this record's own vectors, so a later sample or run start can invalidate them.
IndexSeries EvaluationRecord::Indices() const {
  IndexSeries s;
  s.times = times_;
  for (int c = 0; c < kIndexChannelCount; ++c) s.channels[c] = channels_[c];
  return s;
}

}  // namespace nerola::host
