// Reads a results CSV (the time in the first column, then one column per
// output variable) into columns for the report page.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"
#include "host/outputs/report.h"

namespace nerola::host {
namespace {

std::runtime_error CsvError(const std::filesystem::path& file, long line, const std::string& what) {
  return std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
}

// Whether `text` is a number as JSON writes one:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Three digits of exponent may leave the range of a double (1e400):
    // those are read as numbers.
    const std::size_t exponent_digits = digits();
    if (exponent_digits == 0 || exponent_digits > 2) return false;
  }
  return i == text.size();
}

// One cell onto its column's JSON array text.
void AppendCell(std::string_view text, std::size_t k, std::string& column,
                const std::filesystem::path& file, long line_number) {
  if (!AppendResultsCell(text, column)) {
    throw CsvError(
        file, line_number,
        "column " + std::to_string(k + 1) + " is not a number: \"" + std::string(text) + "\"");
  }
}

// A row without quotes: its cells are the text between the commas, blanks
// around them dropped, as SplitCsvLine reads them.
void AppendUnquotedRow(std::string_view line, std::vector<std::string>& columns,
                       const std::filesystem::path& file, long line_number) {
  std::size_t k = 0, start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    if (k < columns.size()) {
      AppendCell(TrimBlanks(line.substr(start, end - start)), k, columns[k], file, line_number);
    }
    ++k;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (k != columns.size()) {
    throw CsvError(file, line_number,
                   std::to_string(k) + " cells, the header has " + std::to_string(columns.size()));
  }
}

}  // namespace

bool AppendResultsCell(std::string_view text, std::string& column) {
  // What the host wrote is already a JSON number (and finite): as it is.
  if (IsJsonNumber(text)) {
    if (!column.empty()) column += ',';
    column += text;
    return true;
  }
  const std::optional<double> value = ParseCsvNumber(text);
  if (!value) return false;
  if (!column.empty()) column += ',';
  // The page draws gaps where a value is not finite.
  column += std::isfinite(*value) ? FormatRoundTrip(*value) : "null";
  return true;
}

void AppendResultsHeaderCell(std::string_view cell, nlohmann::json& names, nlohmann::json& units) {
  std::string_view name, unit;
  SplitNameAndUnit(cell, name, unit);
  names.push_back(std::string(name));
  units.push_back(std::string(unit));
}

std::string ResultsListJson(const nlohmann::json& list) {
  // A header that is not UTF-8 shows with replacement characters.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ResultsTableJson(const nlohmann::json& names, const nlohmann::json& units,
                             const std::vector<std::string>& columns) {
  std::string json = "{\"names\":" + ResultsListJson(names) +
                     ",\"units\":" + ResultsListJson(units) + ",\"columns\":[";
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) json += ',';
    json += '[';
    json += columns[k];
    json += ']';
  }
  json += "]}";
  return json;
}

std::string ResultsCsvAsJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  return ResultsCsvTextAsJson(in, file);
}

std::string ResultsCsvTextAsJson(std::istream& in, const std::filesystem::path& file) {
  std::string line;
  std::vector<CsvCell> cells;
  long line_number = 0;
  nlohmann::json names = nlohmann::json::array();
  nlohmann::json units = nlohmann::json::array();
  std::vector<std::string> columns;  // JSON arrays without their brackets
  bool have_header = false;
  while (std::getline(in, line)) {
    ++line_number;
    if (TrimBlanks(line).empty()) continue;
    if (have_header && line.find('"') == std::string::npos) {
      // The rows the host writes have no quotes: their cells are read in
      // place, without a copy of each.
      AppendUnquotedRow(line, columns, file, line_number);
      continue;
    }
    if (!SplitCsvLine(line, cells)) throw CsvError(file, line_number, "unterminated quote");
    if (!have_header) {
      for (const CsvCell& cell : cells) AppendResultsHeaderCell(cell.text, names, units);
      columns.assign(cells.size(), std::string());
      have_header = true;
      continue;
    }
    if (cells.size() != columns.size()) {
      throw CsvError(file, line_number,
                     std::to_string(cells.size()) + " cells, the header has " +
                         std::to_string(columns.size()));
    }
    for (size_t k = 0; k < cells.size(); ++k) {
      AppendCell(cells[k].text, k, columns[k], file, line_number);
    }
  }
  if (!have_header) throw CsvError(file, line_number, "no header");
  return ResultsTableJson(names, units, columns);
}

nlohmann::json ReadResultsCsv(const std::filesystem::path& file) {
  return nlohmann::json::parse(ResultsCsvAsJson(file));
}

}  // namespace nerola::host
