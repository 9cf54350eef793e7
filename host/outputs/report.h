// The HTML report of a run: one self-contained page (styles, scripts and
// data inlined, no network) built from the files a run leaves in its output
// folder: summary.json, steady.csv and dynamic.csv, or from the same results
// in memory at the end of the run that writes them.
#ifndef NEROLA_HOST_REPORT_H
#define NEROLA_HOST_REPORT_H

#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace nerola::host {

// Writes out_dir/report.html from the results in out_dir. A missing file
// leaves its part of the page out (a run of one experiment has one CSV);
// throws std::runtime_error when none of them is there or one cannot be read
// (naming the file, and the line for a CSV).
void WriteReport(const std::filesystem::path& out_dir);
// The same from the results of the run that has just written them, held in
// memory: its summary and each experiment's table as ResultsCsvAsJson gives
// it, in pieces (CsvRows::TablePieces; null: the experiment has no table).
void WriteReport(const std::filesystem::path& out_dir, const nlohmann::json& summary,
                 const std::vector<std::string_view>* steady_table,
                 const std::vector<std::string_view>* dynamic_table);

// The parts WriteReport is built from, for the tests.
//
// A results CSV as columns: {"names": [...], "units": [...], "columns":
// [[...], ...]}, the first column the time. Header cells are "<name> [<unit>]";
// cells may be quoted. Non-finite numbers become null.
nlohmann::json ReadResultsCsv(const std::filesystem::path& file);
// The same as JSON text, read straight from the file; numbers in their
// shortest form that reads back the same.
std::string ResultsCsvAsJson(const std::filesystem::path& file);
// summary.json as the report reads it: an object of bounded depth with
// finite numbers; anything else throws std::runtime_error naming the file.
nlohmann::json ReadSummary(const std::filesystem::path& file);
nlohmann::json ParseSummary(std::string_view text, const std::string& name);
// The same of a results CSV's text, `name` for the messages.
std::string ResultsCsvTextAsJson(std::istream& in, const std::filesystem::path& name);
// The pieces of that text, for a table built row by row as it is written: a
// cell as the CSV holds it onto its column's array text (false if it is no
// number), a header cell "<name> [<unit>]" onto the names and units, and the
// table from them.
bool AppendResultsCell(std::string_view text, std::string& column);
void AppendResultsHeaderCell(std::string_view cell, nlohmann::json& names, nlohmann::json& units);
std::string ResultsTableJson(const nlohmann::json& names, const nlohmann::json& units,
                             const std::vector<std::string>& columns);
// The names' or the units' list as that table's JSON has it.
std::string ResultsListJson(const nlohmann::json& list);
// The page for the given data ({"summary", "steady", "dynamic", ...}).
std::string RenderReport(const nlohmann::json& data);

}  // namespace nerola::host

#endif  // NEROLA_HOST_REPORT_H
