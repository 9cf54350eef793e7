// Cells of one CSV line, as the host reads them: the input series and the
// results files of an earlier run. A quoted cell may hold commas and doubled
// quotes; blanks outside the quotes are dropped.
#ifndef NEROLA_HOST_CSV_CELLS_H
#define NEROLA_HOST_CSV_CELLS_H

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

}  // namespace nerola::host

#endif  // NEROLA_HOST_CSV_CELLS_H
