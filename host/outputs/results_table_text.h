// The report's table of one experiment's results, kept as the rows are
// written: each column's cells as the text of a JSON array, in blocks that
// never move, handed out as the pieces of the table's JSON ({"names",
// "units", "columns"}: what ResultsCsvAsJson gives of the written file), so
// the page can take them without a copy into one string.
#ifndef NEROLA_HOST_OUTPUTS_RESULTS_TABLE_TEXT_H
#define NEROLA_HOST_OUTPUTS_RESULTS_TABLE_TEXT_H

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/number_format.h"

namespace nerola::host {

class ResultsTableText {
 public:
  // An empty table of the header's cells ("<name> [<unit>]", the time's
  // first): one column each.
  void Start(const std::vector<std::string>& headings);

  // Column k's next cell: `text` as WriteSignificant wrote `value`, with the
  // room of kNumberTextCapacity characters it was written in readable from
  // its start (the cell is copied in one move of that size).
  void Append(std::size_t k, double value, std::string_view text) {
    Column& column = columns_[k];
    if (column.blocks.empty() || column.blocks.back().used + kCellRoom > kBlockBytes) {
      AppendInNewBlock(column, value, text);
      return;
    }
    Block& block = column.blocks.back();
    char* const at = block.text.get() + block.used;
    if (!WrittenAsJsonNumber(value)) {
      AppendCell(column, value, text, true);
      return;
    }
    *at = ',';
    std::memcpy(at + 1, text.data(), kNumberTextCapacity);
    block.used += 1 + text.size();
  }

  // The table's JSON text in order; valid until the next Start.
  std::vector<std::string_view> Pieces() const;

 private:
  // Cells go into blocks of this size: a column of a long run takes a few,
  // and none is ever copied to make room.
  static constexpr std::size_t kBlockBytes = 8192;
  // A cell at most: its separator and a number.
  static constexpr std::size_t kCellRoom = 1 + static_cast<std::size_t>(kNumberTextCapacity);
  // %g writes a two-digit exponent between these, which JSON reads as the
  // formatter wrote it; a longer one is read back and written shortest, as
  // AppendResultsCell does with it.
  static constexpr double kSmallestTwoDigitExponent = 1e-99;
  static constexpr double kBeyondTwoDigitExponent = 1e99;

  // Whether the formatter's text of `value` is a JSON number as it stands.
  static bool WrittenAsJsonNumber(double value) {
    const double magnitude = std::fabs(value);
    return magnitude == 0.0 ||
           (magnitude >= kSmallestTwoDigitExponent && magnitude < kBeyondTwoDigitExponent);
  }

  struct Block {
    std::unique_ptr<char[]> text;
    std::size_t used;
  };
  struct Column {
    std::vector<Block> blocks;
  };
  // The cell where the common case of Append does not reach: a column's
  // first block or a new one, a number JSON would not read as written.
  void AppendInNewBlock(Column& column, double value, std::string_view text);
  void AppendCell(Column& column, double value, std::string_view text, bool separator);

  std::string names_json_, units_json_;
  std::vector<Column> columns_;
  std::string unusual_;  // a cell rewritten for JSON, reused
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_RESULTS_TABLE_TEXT_H
