// Reads a results CSV (the time in the first column, then one column per
// output variable) into columns for the report page.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/csv_cells.h"
#include "host/outputs/report.h"

namespace nerola::host {
namespace {

std::runtime_error CsvError(const std::filesystem::path& file, long line, const std::string& what) {
  return std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

nlohmann::json ReadResultsCsv(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::string line;
  std::vector<CsvCell> cells;
  long line_number = 0;
  nlohmann::json names = nlohmann::json::array();
  nlohmann::json units = nlohmann::json::array();
  std::vector<nlohmann::json> columns;
  while (std::getline(in, line)) {
    ++line_number;
    if (TrimBlanks(line).empty()) continue;
    if (!SplitCsvLine(line, cells)) throw CsvError(file, line_number, "unterminated quote");
    if (columns.empty()) {
      for (const CsvCell& cell : cells) {
        std::string_view name, unit;
        SplitNameAndUnit(cell.text, name, unit);
        names.push_back(std::string(name));
        units.push_back(std::string(unit));
      }
      columns.assign(cells.size(), nlohmann::json::array());
      continue;
    }
    if (cells.size() != columns.size()) {
      throw CsvError(file, line_number,
                     std::to_string(cells.size()) + " cells, the header has " +
                         std::to_string(columns.size()));
    }
    for (size_t k = 0; k < cells.size(); ++k) {
      const std::string& text = cells[k].text;
      char* end = nullptr;
      errno = 0;
      const double value = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size()) {
        throw CsvError(file, line_number,
                       "column " + std::to_string(k + 1) + " is not a number: \"" + text + "\"");
      }
      // The page draws gaps where a value is not finite.
      if (std::isfinite(value)) {
        columns[k].push_back(value);
      } else {
        columns[k].push_back(nullptr);
      }
    }
  }
  if (columns.empty()) throw CsvError(file, line_number, "no header");
  nlohmann::json out;
  out["names"] = names;
  out["units"] = units;
  out["columns"] = columns;
  return out;
}

}  // namespace nerola::host
