// Runs side by side (`nerola compare`, `nerola.compare` in Python): their
// differing inputs first, then the averages of the summary, the permit's
// results and the indices, each with its difference from the first run
// and that difference in % of the first run's value.
#ifndef NEROLA_HOST_OUTPUTS_COMPARE_H
#define NEROLA_HOST_OUTPUTS_COMPARE_H

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nerola::host {

struct CompareRow {
  std::string section;  // "inputs", "averages", "permit", "indices"
  std::string name;
  std::string unit;
  std::vector<double> values;  // per run; NaN where a run has none
};

struct CompareTable {
  std::vector<std::string> runs;  // the labels (folder names)
  std::string experiment;         // whose results: "dynamic" where every run has it
  std::vector<CompareRow> rows;
};

// From the runs' summaries (summary.json), labelled.
CompareTable CompareSummaries(const std::vector<std::string>& labels,
                              const std::vector<nlohmann::json>& summaries);
// From output folders; throws std::runtime_error naming a folder without a
// readable summary.json.
CompareTable CompareFolders(const std::vector<std::filesystem::path>& dirs);

// The table as JSON: {"runs", "experiment", "rows": [{"section", "name",
// "unit", "values"}]}, NaN as null.
nlohmann::json CompareJson(const CompareTable& table);
// A readable table: value per run, then the difference from the first run
// and its %.
void PrintCompare(std::ostream& out, const CompareTable& table);
// The page: the table and the plots of the Dynamic results with every run
// overlaid.
void WriteComparePage(const std::filesystem::path& file, const CompareTable& table,
                      const std::vector<std::filesystem::path>& dirs);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_COMPARE_H
