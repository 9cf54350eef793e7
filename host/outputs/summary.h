// What a run leaves besides the CSV files: summary.json and the short table
// on standard output.
#ifndef NEROLA_HOST_OUTPUTS_SUMMARY_H
#define NEROLA_HOST_OUTPUTS_SUMMARY_H

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/outputs/experiment_outputs.h"

namespace nerola::host {

// {"description", "complete", "quantities": [...], "experiments": {"steady":
// E, "dynamic": E}}; "quantities" lists the summarised quantities with their
// labels, for the report; each experiment E carries its "permit" and
// "indices" over the evaluation window beside its "averages".
nlohmann::json SummaryJson(const std::string& description,
                           const std::vector<ExperimentOutputs>& experiments);
// The calculated variables of the catalog, as the summary lists them for
// the report's plots: [{"name", "label", "unit", "formula"}, ...].
nlohmann::json CalculatedVariablesJson();
void WriteSummary(const std::filesystem::path& file, const nlohmann::json& summary);

// Effluent averages, MLSS, sludge age, retention times and energy per m3 of
// each experiment, with the run statistics.
void PrintSummaryTable(std::ostream& out, const std::vector<ExperimentOutputs>& experiments);
// The integrator's statistics and the plant evaluations by cause.
void PrintStatistics(std::ostream& out, const std::vector<ExperimentOutputs>& experiments);
// The mass balances of every experiment that ran, as readable tables.
void PrintBalances(std::ostream& out, const std::vector<ExperimentOutputs>& experiments);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_SUMMARY_H
