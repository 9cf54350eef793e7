// The quantities a run summarises: averaged over the run by the averages
// observer, printed in the summary table, and written into summary.json with
// their labels, from which the report's page builds its cards (the limits
// they are held to are the description's [permit]).
// This list is the one place they are named.
#ifndef NEROLA_HOST_OUTPUTS_SUMMARISED_QUANTITIES_H
#define NEROLA_HOST_OUTPUTS_SUMMARISED_QUANTITIES_H

#include <array>
#include <string_view>

namespace nerola::host {

enum class Weighting {
  kTime,             // time average
  kPermeateFlow,     // weighted by the permeate flow: the effluent's mean concentration
  kEnergyPerVolume,  // energy used over the run per m3 of permeate, kWh/m3
  kPermeateVolume,   // permeate over the run, m3
};

// Where the report shows a quantity as a card.
enum class ReportGroup { kNone, kEffluent, kOperation };

struct SummarisedQuantity {
  std::string_view name;   // key in summary.json's averages
  std::string_view label;  // in the table and on the report's card; empty: not shown
  Weighting weighting;
  // The variables added up to form it; the first alone for most.
  std::array<std::string_view, 2> sum_of;
  ReportGroup group = ReportGroup::kNone;
};

// The flow that weighs the effluent's averages, m3/d.
inline constexpr std::string_view kPermeateFlowName = "Permeate_1.Q";

// In the order of the printed table.
inline constexpr SummarisedQuantity kSummarisedQuantities[] = {
    {"Permeate_1.COD",
     "Effluent COD",
     Weighting::kPermeateFlow,
     {"Permeate_1.COD"},
     ReportGroup::kEffluent},
    {"Permeate_1.C(S_NH)",
     "Effluent NH4-N",
     Weighting::kPermeateFlow,
     {"Permeate_1.C(S_NH)"},
     ReportGroup::kEffluent},
    {"Permeate_1.C(S_NO)",
     "Effluent NO3-N",
     Weighting::kPermeateFlow,
     {"Permeate_1.C(S_NO)"},
     ReportGroup::kEffluent},
    {"Permeate_1.TKN",
     "Effluent TKN",
     Weighting::kPermeateFlow,
     {"Permeate_1.TKN"},
     ReportGroup::kEffluent},
    // Total nitrogen of the effluent: TKN plus nitrate.
    {"Permeate_1.TN",
     "Effluent total N",
     Weighting::kPermeateFlow,
     {"Permeate_1.TKN", "Permeate_1.C(S_NO)"},
     ReportGroup::kEffluent},
    {"Permeate_1.TP",
     "Effluent total P",
     Weighting::kPermeateFlow,
     {"Permeate_1.TP"},
     ReportGroup::kEffluent},
    {"Permeate_1.TSS",
     "Effluent TSS",
     Weighting::kPermeateFlow,
     {"Permeate_1.TSS"},
     ReportGroup::kEffluent},
    {"Permeate_1.Q", "Permeate flow", Weighting::kTime, {"Permeate_1.Q"}, ReportGroup::kOperation},
    {"AeratedTank.OverflowFlow", "Overflow", Weighting::kTime, {"AeratedTank.OverflowFlow"}},
    {"AeratedTank.V", "Aerated tank volume", Weighting::kTime, {"AeratedTank.V"}},
    {"AeratedTank.C(S_O)", "Aerated tank DO", Weighting::kTime, {"AeratedTank.C(S_O)"}},
    {"AeratedTank.KLa", "Aerated tank KLa", Weighting::kTime, {"AeratedTank.KLa"}},
    {"MLSS_Aerob", "MLSS aerated", Weighting::kTime, {"MLSS_Aerob"}, ReportGroup::kOperation},
    {"MLSS_Anoxic", "MLSS anoxic", Weighting::kTime, {"MLSS_Anoxic"}, ReportGroup::kOperation},
    {"MLSS_Anaerob", "MLSS anaerobic", Weighting::kTime, {"MLSS_Anaerob"}, ReportGroup::kOperation},
    {"totalSRT",
     "Mean sludge age (totalSRT)",
     Weighting::kTime,
     {"totalSRT"},
     ReportGroup::kOperation},
    {"AnaerobicTank_HRTactual",
     "HRT anaerobic (actual)",
     Weighting::kTime,
     {"AnaerobicTank_HRTactual"}},
    {"AnoxicTank_HRTactual", "HRT anoxic (actual)", Weighting::kTime, {"AnoxicTank_HRTactual"}},
    {"AeratedTank_HRTactual", "HRT aerated (actual)", Weighting::kTime, {"AeratedTank_HRTactual"}},
    {"AeratedTank_HRT",
     "HRT aerated (nominal)",
     Weighting::kTime,
     {"AeratedTank_HRT"},
     ReportGroup::kOperation},
    {"EnergyPerVolume",
     "Energy per m3 treated",
     Weighting::kEnergyPerVolume,
     {},
     ReportGroup::kOperation},
    {"Municipality_1.Inflow(H2O)", "", Weighting::kTime, {"Municipality_1.Inflow(H2O)"}},
    {"Waste_1.Q_Inflow", "", Weighting::kTime, {"Waste_1.Q_Inflow"}},
    {"PermeateVolume", "", Weighting::kPermeateVolume, {}},
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_SUMMARISED_QUANTITIES_H
