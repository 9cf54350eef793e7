// The series of kernel inputs: a CSV file with time in days in its first
// column and one kernel-filled slot per further column, named by symbol.
#include <algorithm>
#include <cmath>

#include "host/common/csv_cells.h"
#include "host/common/number_format.h"
#include "host/description/description.h"
#include "host/description/description_detail.h"

namespace nerola::host {

namespace {

using detail::Quoted;

// The unit a time column may state. A header that states none is accepted and read as days.
constexpr std::string_view kTimeUnit = "d";

// Why a known symbol cannot be a series column.
std::string NotAnInput(const symbols::Symbol& s) {
  // Slots set once before the run get a message of their own, because a user can indeed give them,
  // though not as a series. Other slots are explained by what fills them and the array they are
  // in.
  if (s.filler == layout::Filler::KernelInitial) {
    return Quoted(s.name) + " is given once before the run and then written by the plant; " +
           "it cannot follow a series";
  }
  return Quoted(s.name) + " is not a kernel-filled input (it is " +
         std::string(symbols::FillerName(s.filler)) + " in " +
         std::string(symbols::ArrayName(s.array)) + "); a series column must name one";
}

// A unit as people write it, in the ASCII form of the symbol table:
// superscripts as digits ("m³/d" is "m3/d"), a middle dot as a space
// ("g/(m²·d)" is "g/(m2 d)"), "°C" as "degC".
std::string AsciiUnit(std::string_view unit) {
  // The degree sign is matched together with its C, so a degree sign before anything else is left
  // as it is.
  static constexpr std::pair<std::string_view, std::string_view> kSpellings[] = {
      {"\u00B3", "3"}, {"\u00B2", "2"}, {"\u00B7", " "}, {"\u22C5", " "}, {"\u00B0C", "degC"}};
  std::string text(unit);
  for (const auto& [from, to] : kSpellings) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      // Continues behind the replacement, so inserted text is not searched again. In "m³/d" the
      // two bytes at offset 1 become "3" and the search resumes at offset 2.
      at += to.size();
    }
  }
  return text;
}

// The separators a CSV file of another locale or program uses instead of
// the comma, by how a message names them.
constexpr std::pair<char, std::string_view> kOtherSeparators[] = {{';', "semicolons"},
                                                                  {'\t', "tabs"}};

// A header cell that a pandas index left: empty, or "Unnamed: 0" once read
// and written again.
bool IsPandasIndexName(std::string_view name) {
  return name.empty() || name.starts_with("Unnamed: ");
}

// The header fixes the columns, and the rows are then stored column by column. Entry c - 1 of
// columns and of values belongs to header cell c, as cell 0 is the time. The times, the row lines
// and each column of values grow together and stay equally long.
class SeriesReader {
 public:
  explicit SeriesReader(const std::string& name) { series_.file = name; }

  TimeSeries Read(const std::string& text) {
    int line_number = 0;
    bool have_header = false;
    // A byte-order mark, as spreadsheet programs write before UTF-8 text:
    // not part of the first cell, and not counted in its column.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    size_t start = std::string_view(text).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    // The last line needs no newline. In a text of 3 characters, "a", newline, "1", the second
    // line ends at 3 and start becomes 4, which ends the loop. After a final newline one empty
    // line is left, and it is skipped as blank.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + start, end - start);
      ++line_number;
      // Moved on before the skip below; otherwise a blank or comment line would be read again
      // without end.
      start = end + 1;
      // The trimmed text serves this test alone. The readers get the untrimmed line, so that
      // columns in messages count from its real start.
      const std::string_view content = TrimBlanks(line);
      if (content.empty() || content.front() == '#') continue;
      if (!have_header) {
        ReadHeader(line, line_number);
        have_header = true;
        if (!errors_.empty()) break;  // rows cannot be read against a broken header
      } else {
        ReadRow(line, line_number);
      }
    }
    if (!have_header) {
      errors_.Add({series_.file, 0, 0}, "empty series: no header line");
    } else if (errors_.empty() && series_.times.empty()) {
      // The error test keeps a file whose rows were all rejected from also being told that it has
      // no rows.
      errors_.Add({series_.file, 0, 0}, "the series has a header but no rows");
    }
    errors_.ThrowIfAny();
    // Moves the result out, so a reader is good for one Read.
    return std::move(series_);
  }

 private:
  SourcePosition At(int line, int column) const { return {series_.file, line, column}; }

  void ReadHeader(std::string_view line, int line_number) {
    if (!SplitCsvLine(line, header_)) {
      // The split stops inside the open quote, so its last cell tells where the trouble is.
      errors_.Add(At(line_number, header_.back().column), "unterminated quote");
      return;
    }
    // Other separators are looked for only when the whole header fell into one cell. In a header
    // that did split at commas, a semicolon is just part of a name.
    if (header_.size() == 1) {
      for (const auto& [separator, named] : kOtherSeparators) {
        if (line.find(separator) == std::string_view::npos) continue;
        errors_.Add(At(line_number, 1), "the header is one cell holding " + std::string(named) +
                                            ": the columns must be separated by commas (in pandas: "
                                            "to_csv(path) with its default sep=\",\")");
        return;
      }
    }
    std::string_view name, unit;
    SplitNameAndUnit(header_[0].text, name, unit);
    // A pandas index shifts the columns by one, so the reader explains this and stops instead of
    // complaining about the time. A header starting with an empty cell and then time [d] ends
    // here.
    if (header_.size() > 1 && IsPandasIndexName(name)) {
      std::string_view second, second_unit;
      SplitNameAndUnit(header_[1].text, second, second_unit);
      errors_.Add(At(line_number, header_[0].column),
                  "the first column" +
                      (name.empty() ? std::string(", without a name,") : " " + Quoted(name)) +
                      " is a pandas index (the row numbers), before " + Quoted(second) +
                      ": write the frame with to_csv(path, index=False), or make the time "
                      "its index first (set_index)");
      return;
    }
    if (name != "time" && name != "t") {
      errors_.Add(At(line_number, header_[0].column),
                  "the first column must be the time in days, named 'time [d]'; found " +
                      Quoted(header_[0].text));
    } else if (!unit.empty() && AsciiUnit(unit) != kTimeUnit) {
      errors_.Add(At(line_number, header_[0].column),
                  "the time must be in days [d], not [" + detail::Echo(unit) + "]");
    }
    // A column with a problem is skipped and the next one still checked, so several are reported
    // at once. The skipped ones would put columns out of step with the header, which is harmless
    // because Read stops before any row.
    for (size_t c = 1; c < header_.size(); ++c) {
      SplitNameAndUnit(header_[c].text, name, unit);
      const SourcePosition where = At(line_number, header_[c].column);
      const symbols::Symbol* s = symbols::Find(name);
      if (s == nullptr) {
        errors_.Add(where, "unknown column name " + Quoted(name) +
                               detail::Suggestion(name, detail::KernelInputNames()));
        continue;
      }
      if (!symbols::IsKernelFilled(s->array, s->filler)) {
        errors_.Add(where, NotAnInput(*s));
        continue;
      }
      // The unit is optional, but one that is given must match the symbol table after respelling.
      // Nothing is converted: a wrong unit is an error.
      if (!unit.empty() && AsciiUnit(unit) != s->unit_of_measure) {
        errors_.Add(where, "column " + Quoted(name) + " is in [" + detail::Echo(unit) +
                               "]; the plant takes it in [" + std::string(s->unit_of_measure) +
                               "]");
        continue;
      }
      // Compares symbol pointers, so a repeat is found by the slot it names, even if the two
      // headers state the unit differently.
      if (std::find(series_.columns.begin(), series_.columns.end(), s) != series_.columns.end()) {
        errors_.Add(where, "column " + Quoted(name) + " appears twice");
        continue;
      }
      series_.columns.push_back(s);
    }
    // Makes one empty list per column, which ReadRow needs before it can append by index.
    series_.values.resize(series_.columns.size());
  }

  // Checks the whole row in a buffer and appends it only at the end, so a bad row leaves no
  // partial data. Its first problem is recorded, and Read goes on to the next row.
  void ReadRow(std::string_view line, int line_number) {
    std::vector<CsvCell>& cells = cells_;
    if (!SplitCsvLine(line, cells)) {
      errors_.Add(At(line_number, cells.back().column), "bad row: unterminated quote");
      return;
    }
    if (cells.size() != header_.size()) {
      // For too many cells, points at the first surplus one. For too few, the length of the
      // trimmed row plus one is used: the row 1,2 under three headers gives column 4.
      const int column = cells.size() > header_.size()
                             ? cells[header_.size()].column
                             : static_cast<int>(TrimBlanks(line).size()) + 1;
      errors_.Add(At(line_number, column), "bad row: " + std::to_string(cells.size()) +
                                               " cells, the header has " +
                                               std::to_string(header_.size()));
      return;
    }
    std::vector<double>& row = row_;
    row.resize(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
      // The position and the column's name only for a message.
      const auto where = [&] { return At(line_number, cells[c].column); };
      const auto column_name = [&] {
        return Quoted(c == 0 ? std::string("time") : series_.columns[c - 1]->name);
      };
      const std::optional<double> value = ParseCsvNumber(cells[c].text);
      if (!value) {
        errors_.Add(where(), "bad row: " + Quoted(cells[c].text) + " in column " + column_name() +
                                 " is not a number");
        return;
      }
      // Infinity and NaN are caught before any comparison. A NaN time compares false with
      // everything and would slip past the test for increasing times.
      if (!std::isfinite(*value)) {
        errors_.Add(where(), "bad row: " + Quoted(cells[c].text) + " in column " + column_name() +
                                 " is not a finite number");
        return;
      }
      // The time has no symbol to check against, so the slot's own check starts at the second
      // cell.
      if (c > 0) {
        if (auto problem = detail::CheckValue(*series_.columns[c - 1], *value)) {
          errors_.Add(where(), "bad row: " + *problem);
          return;
        }
      }
      row[c] = *value;
    }
    // Times must increase strictly, so of 0, 1, 1 the last is an error. The comparison is with the
    // last accepted row, as rejected ones are not stored.
    if (!series_.times.empty() && row[0] <= series_.times.back()) {
      errors_.Add(At(line_number, cells[0].column),
                  "bad row: time " + Quoted(cells[0].text) + " does not increase (previous row: " +
                      FormatRoundTrip(series_.times.back()) + ")");
      return;
    }
    series_.times.push_back(row[0]);
    for (size_t c = 1; c < row.size(); ++c) series_.values[c - 1].push_back(row[c]);
    // Kept so that SeriesCoverage can point at the line of the first and last row, which comments
    // and blank lines may have shifted.
    series_.row_lines.push_back(line_number);
  }

  TimeSeries series_;
  std::vector<CsvCell> header_;
  // A row's cells and numbers, kept from row to row.
  std::vector<CsvCell> cells_;
  // Holds one row until all its cells are accepted.
  std::vector<double> row_;
  FileErrors errors_;
};

}  // namespace

TimeSeries ParseSeries(const std::string& text, const std::string& name) {
  return SeriesReader(name).Read(text);
}

// Compares the days of the series with those of the run: no overlap throws, and a gap at either
// end gives a warning. The series must have at least one row, which ParseSeries ensures. For a run
// from day 0 to 14 and rows from day 2 to 10, the warnings speak of the first 2 d and the last 4
// d.
std::vector<std::string> SeriesCoverage(const TimeSeries& series, double start_day,
                                        double end_day) {
  const double first = series.times.front();
  const double last = series.times.back();
  const SourcePosition first_row{series.file, series.row_lines.front(), 0};
  const SourcePosition last_row{series.file, series.row_lines.back(), 0};
  const std::string run = "the Dynamic run (day " + FormatRoundTrip(start_day) + " to " +
                          FormatRoundTrip(end_day) + ")";
  const std::string rows =
      "the series runs from day " + FormatRoundTrip(first) + " to " + FormatRoundTrip(last);
  // The comparison is strict, so a series starting exactly on the last day still runs, with a
  // warning about the days before it.
  if (first > end_day) {
    throw DescriptionError(first_row.ToString() + ": " + rows + ", after the end of " + run +
                           ": the run would hold its first row throughout");
  }
  if (last < start_day) {
    throw DescriptionError(last_row.ToString() + ": " + rows + ", before the start of " + run +
                           ": the run would hold its last row throughout");
  }
  std::vector<std::string> warnings;
  if (first > start_day) {
    warnings.push_back(first_row.ToString() + ": " + rows + "; " + run +
                       " holds the first row's values for its first " +
                       FormatRoundTrip(first - start_day) + " d");
  }
  if (last < end_day) {
    warnings.push_back(last_row.ToString() + ": " + rows + "; " + run +
                       " holds the last row's values for its last " +
                       FormatRoundTrip(end_day - last) + " d");
  }
  return warnings;
}

}  // namespace nerola::host
