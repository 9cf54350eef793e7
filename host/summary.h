// What a run leaves besides the CSV files: summary.json and the short table
// on standard output.
#ifndef NEROLA_HOST_SUMMARY_H
#define NEROLA_HOST_SUMMARY_H

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/experiment.h"

namespace nerola::host {

// {"description", "complete", "experiments": {"steady": E, "dynamic": E}}.
nlohmann::json SummaryJson(const std::string& description,
                           const std::vector<ExperimentResult>& results);
void WriteSummary(const std::filesystem::path& file, const nlohmann::json& summary);

// Effluent averages, MLSS, sludge age, retention times and energy per m3 of
// each experiment, with the run statistics.
void PrintSummaryTable(std::ostream& out, const std::vector<ExperimentResult>& results);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SUMMARY_H
