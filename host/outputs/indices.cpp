/*
 * Reduces the recorded channels to single figures over the evaluation window. Three local helpers
 * give a channel's time mean, a flow-weighted load and the daily increase of a cumulative channel;
 * the indices combine these with the settings' weights and prices. The list built at the end also
 * defines the names and their order, since IndexNames runs the same calculation on empty series.
 */
#include "host/outputs/indices.h"

#include <cmath>
#include <limits>

namespace nerola::host {
namespace {

constexpr double kGramsPerKilogram = 1000.0;

}  // namespace

std::vector<IndexValue> ComputeIndices(const IndexSeries& s, const time_criteria::Window& window,
                                       const IndexSettings& w) {
  using time_criteria::Series;
  auto channel = [&](IndexChannel c) { return Series{s.times, s.channels[c]}; };
  auto mean = [&](IndexChannel c) { return time_criteria::TimeAverage(channel(c), window); };
  // ∫ Q·c dt / T, g/d: the flow-weighted mean times the mean flow.
  auto load = [&](IndexChannel concentration, IndexChannel flow) {
    const double mean_flow = mean(flow);
    // The negated comparison also catches NaN, which is passed on as "no figure". A flow of zero
    // gives a load of 0 without asking for an average whose weights sum to nothing.
    if (!(mean_flow > 0)) return std::isnan(mean_flow) ? mean_flow : 0.0;
    return time_criteria::WeightedAverage(channel(concentration), s.channels[flow], window) *
           mean_flow;
  };
  // The time axis taken as its own series: its increase is the window's length, found the same way
  // as the energies' increase. An energy rising from 100 to 170 kWh over 7 days gives 10 kWh/d.
  const double span = time_criteria::Increase(Series{s.times, s.times}, window);
  auto per_day = [&](IndexChannel c) { return time_criteria::Increase(channel(c), window) / span; };

  // Loads are in g/d, hence the division: 10 g/m3 at a steady 1000 m3/d with weight 2 adds 20 to
  // the index.
  const double eqi = (w.eqi_tss * load(kEffluentTss, kEffluentFlow) +
                      w.eqi_cod * load(kEffluentCod, kEffluentFlow) +
                      w.eqi_bod * load(kEffluentBod, kEffluentFlow) +
                      w.eqi_tkn * load(kEffluentTkn, kEffluentFlow) +
                      w.eqi_no3 * load(kEffluentNitrate, kEffluentFlow) +
                      w.eqi_tp * load(kEffluentTp, kEffluentFlow)) /
                     kGramsPerKilogram;
  const double sludge_tss = load(kWasteTss, kWasteFlow) / kGramsPerKilogram;
  const double sludge_cod = load(kWasteCod, kWasteFlow) / kGramsPerKilogram;
  const double aeration = per_day(kAerationEnergy);
  const double pumping = per_day(kPumpingEnergy);
  const double mixing = per_day(kMixingEnergy);
  const double oci = w.oci_aeration * aeration + w.oci_pumping * pumping + w.oci_mixing * mixing +
                     w.oci_sludge * sludge_tss;
  const double effluent_flow = mean(kEffluentFlow);
  // NaN fails the comparison too, so a window without flow or without time has no cost instead of
  // an infinite one.
  const double cost =
      effluent_flow > 0
          ? (w.energy_price * (aeration + pumping + mixing) + w.sludge_price * sludge_tss) /
                effluent_flow
          : std::numeric_limits<double>::quiet_NaN();
  return {
      {"EQI", "Effluent quality index", "kg PU/d", eqi},
      {"OCI", "Operating cost index", "-", oci},
      {"CostPerVolume", "Cost per m3 treated", "per m3", cost},
      {"SludgeProductionTSS", "Sludge production", "kg TSS/d", sludge_tss},
      {"SludgeProductionCOD", "Sludge production (COD)", "kg COD/d", sludge_cod},
      {"OxygenDemand", "Oxygen demand", "kg O2/d", mean(kOxygenTransferred) / kGramsPerKilogram},
      {"NitrogenRemoved", "Nitrogen removed", "kg N/d",
       (mean(kInfluentN) - mean(kEffluentN)) / kGramsPerKilogram},
      {"NitrogenDenitrified", "Nitrogen denitrified", "kg N/d",
       mean(kNitrogenGasFormed) / kGramsPerKilogram},
      {"PhosphorusRemoved", "Phosphorus removed", "kg P/d",
       (mean(kInfluentP) - mean(kEffluentP)) / kGramsPerKilogram},
      {"AerationEnergy", "Aeration energy", "kWh/d", aeration},
      {"PumpingEnergy", "Pumping energy", "kWh/d", pumping},
      {"MixingEnergy", "Mixing energy", "kWh/d", mixing},
  };
}

// Only the names are kept and the values dropped. The names view string literals, so they outlive
// the temporary result.
std::vector<std::string_view> IndexNames() {
  std::vector<std::string_view> names;
  for (const IndexValue& v : ComputeIndices({}, {0, 0}, {})) names.push_back(v.name);
  return names;
}

}  // namespace nerola::host
