// Reads a results CSV (the time in the first column, then one column per
// output variable) into columns for the report page.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/report.h"

namespace nerola::host {
namespace {

std::runtime_error CsvError(const std::filesystem::path& file, long line, const std::string& what) {
  return std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
}

// Splits one CSV line; a quoted cell may hold commas and doubled quotes.
bool SplitCells(const std::string& line, std::vector<std::string>& cells) {
  cells.clear();
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: "a""b" reads a"b. The extra step skips the
      // second quote, which would otherwise close the cell.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  // No comma follows the last cell, so it is added here. "1,2," gives three cells, the last one
  // empty, and an empty cell in a data row is rejected later as not a number.
  cells.push_back(cell);
  // The caller passes one line at a time, so a quoted cell cannot run on to the next line.
  return !quoted;
}

std::string Trim(const std::string& s) {
  // The \r is stripped because getline may leave it at the end of a line in a CRLF file.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// "Permeate_1.COD [g COD/m3]" -> name and unit; a cell without "[...]" has
// no unit.
void SplitHeader(const std::string& cell, std::string& name, std::string& unit) {
  const std::string text = Trim(cell);
  const size_t open = text.rfind(" [");
  if (open != std::string::npos && !text.empty() && text.back() == ']') {
    name = Trim(text.substr(0, open));
    // Takes what lies between " [" and "]": "time [d]" has 8 characters and open is 4, so 8 - 4 -
    // 3 = 1 character is taken from position 6, "d".
    unit = text.substr(open + 2, text.size() - open - 3);
  } else {
    name = text;
    unit.clear();
  }
}

}  // namespace

// The first non-blank line sets the column count and later rows must match it, so names, units and
// columns share one index.
nlohmann::json ReadResultsCsv(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::string line;
  std::vector<std::string> cells;
  long line_number = 0;
  nlohmann::json names = nlohmann::json::array();
  nlohmann::json units = nlohmann::json::array();
  std::vector<nlohmann::json> columns;
  while (std::getline(in, line)) {
    ++line_number;
    if (Trim(line).empty()) continue;
    if (!SplitCells(line, cells)) throw CsvError(file, line_number, "unterminated quote");
    if (columns.empty()) {
      for (const std::string& cell : cells) {
        std::string name, unit;
        SplitHeader(cell, name, unit);
        names.push_back(name);
        units.push_back(unit);
      }
      // SplitCells gives at least one cell, so columns is non-empty from here on, which marks the
      // header as read. A file with only a header yields empty arrays.
      columns.assign(cells.size(), nlohmann::json::array());
      continue;
    }
    if (cells.size() != columns.size()) {
      throw CsvError(file, line_number,
                     std::to_string(cells.size()) + " cells, the header has " +
                         std::to_string(columns.size()));
    }
    for (size_t k = 0; k < cells.size(); ++k) {
      const std::string text = Trim(cells[k]);
      char* end = nullptr;
      errno = 0;
      const double value = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use, so "1.5x" leaves end short. Empty text
      // would pass that test and is checked separately.
      if (text.empty() || end != text.c_str() + text.size()) {
        throw CsvError(file, line_number,
                       "column " + std::to_string(k + 1) + " is not a number: \"" + text + "\"");
      }
      // The page draws gaps where a value is not finite.
      if (std::isfinite(value)) {
        columns[k].push_back(value);
      } else {
        // "nan", "inf" and numbers too large for a double get here, since strtod accepts them.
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
