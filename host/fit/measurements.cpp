/*
 * Turns CSV text into one series of times, values and standard deviations per measured quantity.
 * ParseMeasurements reads a file when the first series needs it, keeps its parsed Table by path
 * for later series, then picks out each series' column. Problems gather in one FileErrors through
 * both stages, and reading goes on past a bad row or cell, so a single exception at the end can
 * report them together.
 */
#include "host/fit/measurements.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "host/common/csv_cells.h"
#include "host/description/description.h"
#include "host/description/file_messages.h"

namespace nerola::host::fit {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// from_chars accepts no leading plus, so one is dropped first.
std::optional<double> ParseNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole cell must be consumed, so "1.5x" fails; from_chars does read "inf" and "nan", which
  // the finiteness test turns away.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// One measurement file as cells: its header and its rows.
struct Table {
  std::string name;
  std::vector<CsvCell> header;
  // A row may hold fewer cells than the header, never more.
  std::vector<std::vector<CsvCell>> rows;
  // Parallel to rows and times. Blank and rejected lines are not stored, so a row's index does not
  // give its line in the file.
  std::vector<int> lines;
  std::vector<double> times;
};

Table ReadTable(const std::string& text, const std::string& name, FileErrors& errors) {
  Table table;
  table.name = name;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Left in place, the mark would be part of the first cell and the name "time" would not match.
    if (number == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, kByteOrderMark.size());
    if (TrimBlanks(line).empty()) continue;
    std::vector<CsvCell> cells;
    if (!SplitCsvLine(line, cells)) {
      errors.Add({name, number, 0}, "a quoted cell is not closed");
      continue;
    }
    // The first line that is neither blank nor badly quoted is the header. A wrong time column is
    // reported but the header is kept, so the rows below are still checked.
    if (table.header.empty()) {
      table.header = cells;
      std::string_view first, unit;
      SplitNameAndUnit(cells.front().text, first, unit);
      if (first != "time" && first != "t")
        errors.Add({name, number, 1}, "the first column must be the time, 'time [d]'");
      if (!unit.empty() && unit != "d")
        errors.Add({name, number, cells.front().column}, "times are in days: 'time [d]'");
      continue;
    }
    const std::optional<double> time = ParseNumber(cells.front().text);
    if (!time) {
      errors.Add({name, number, cells.front().column},
                 "the time " + Quoted(Echo(cells.front().text)) + " is not a number");
      continue;
    }
    // Compared with the last accepted row: for times 0, 2, 1, 3 only the 1 is reported, as 3 is
    // held against 2.
    if (!table.times.empty() && !(*time > table.times.back())) {
      errors.Add({name, number, cells.front().column}, "the times must increase from row to row");
      continue;
    }
    if (cells.size() > table.header.size()) {
      errors.Add({name, number, cells[table.header.size()].column},
                 "more cells than the header has columns");
      continue;
    }
    table.times.push_back(*time);
    table.rows.push_back(std::move(cells));
    table.lines.push_back(number);
  }
  if (table.header.empty()) errors.Add({name, 1, 1}, "the file is empty");
  return table;
}

}  // namespace

std::vector<MeasuredSeries> ParseMeasurements(
    const FitFile& fit, const std::function<std::string(const fs::path&)>& read) {
  FileErrors errors;
  std::map<std::string, Table> tables;
  std::vector<MeasuredSeries> series;
  for (const MeasuredSpec& spec : fit.measured) {
    const std::string key = spec.file.string();
    auto it = tables.find(key);
    if (it == tables.end()) {
      std::string text;
      try {
        text = read(spec.file);
      } catch (const DescriptionError& e) {
        errors.Add(spec.where, e.what());
        // Nothing is stored for a file that could not be read, so another series naming it tries
        // again and is reported at its own place in the fit file.
        continue;
      }
      it = tables.emplace(key, ReadTable(text, key, errors)).first;
    }
    const Table& table = it->second;
    // ReadTable has already reported the empty file.
    if (table.header.empty()) continue;
    MeasuredSeries s;
    s.name = spec.name;
    s.file = key;
    s.sd = spec.sd;
    s.relative_error = spec.relative_error;
    // 0 can mean "not found" because column 0 is the time and the search starts at 1. Where a name
    // occurs twice the last such column wins, with its unit.
    size_t column = 0;
    std::vector<std::string_view> names;
    for (size_t c = 1; c < table.header.size(); ++c) {
      std::string_view name, unit;
      SplitNameAndUnit(table.header[c].text, name, unit);
      names.push_back(name);
      if (name == spec.column) {
        column = c;
        s.unit = std::string(unit);
      }
    }
    if (column == 0) {
      errors.Add(spec.where,
                 key + " has no column " + Quoted(spec.column) + Suggestion(spec.column, names));
      continue;
    }
    for (size_t r = 0; r < table.rows.size(); ++r) {
      // A row that ends before this column counts as not measured, like a blank cell. Each series
      // therefore keeps its own times, which may be fewer than the table's.
      if (column >= table.rows[r].size() || table.rows[r][column].text.empty()) continue;
      const CsvCell& cell = table.rows[r][column];
      const std::optional<double> value = ParseNumber(cell.text);
      if (!value) {
        errors.Add({key, table.lines[r], cell.column},
                   spec.column + ": " + Quoted(Echo(cell.text)) + " is not a number");
        continue;
      }
      // With sd 0.3 and a relative error of 0.1, a measured 4 gets hypot(0.3, 0.4) = 0.5.
      const double sd = std::hypot(spec.sd, spec.relative_error * *value);
      if (!(sd > 0)) {
        errors.Add({key, table.lines[r], cell.column},
                   spec.column +
                       ": the standard deviation of a measured 0 with only a relative "
                       "error is 0; give the series an 'sd' too");
        continue;
      }
      s.times.push_back(table.times[r]);
      s.values.push_back(*value);
      s.sds.push_back(sd);
      s.lines.push_back(table.lines[r]);
    }
    if (s.values.empty()) {
      errors.Add(spec.where, "column " + Quoted(spec.column) + " of " + key + " holds no value");
      continue;
    }
    series.push_back(std::move(s));
  }
  // Must come before the return: the series built above lack the cells that were rejected.
  errors.ThrowIfAny();
  return series;
}

std::vector<MeasuredSeries> ReadMeasurements(const FitFile& fit) {
  return ParseMeasurements(fit, [](const fs::path& p) { return ReadInputFile(p); });
}

}  // namespace nerola::host::fit
