// The host's CSV, read and written in one way everywhere: the input series,
// the result tables, study.csv. A quoted cell may hold commas and doubled
// quotes; blanks outside the quotes are dropped. Numbers are read in the
// notation the host writes (a point before the decimals) whatever locale
// the process runs in.
#ifndef NEROLA_HOST_CSV_CELLS_H
#define NEROLA_HOST_CSV_CELLS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerola::host {

struct CsvCell {
  std::string text;  // unquoted, without the blanks around it
  int column;        // 1-based character column where the cell starts
};

// The line without blanks (space, tab, carriage return) at either end.
std::string_view TrimBlanks(std::string_view text);

// Splits `line` into `cells`; false when a quote is left open (the cells
// read so far are kept).
bool SplitCsvLine(std::string_view line, std::vector<CsvCell>& cells);

// "Permeate_1.COD [g COD/m3]" -> name and unit; a cell without a trailing
// "[...]" has no unit.
void SplitNameAndUnit(std::string_view cell, std::string_view& name, std::string_view& unit);

// `text` as one cell: quoted when it holds a comma, a quote or a line end
// (a quote doubled, a line end written as a blank: a row stays one line).
std::string CsvCellText(std::string_view text);

// The whole cell as a number ("1.5", "+2", "-3e-4", ".5", "0x10", "nan",
// "inf"), the same in every locale; nothing when any of it is not.
std::optional<double> ParseCsvNumber(std::string_view text);

}  // namespace nerola::host

#endif  // NEROLA_HOST_CSV_CELLS_H
