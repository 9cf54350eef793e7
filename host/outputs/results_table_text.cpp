/*
 * Collects a table's JSON text column by column as rows arrive. Start sets the columns, the
 * header's inline Append passes on a column's first cell, a cell for a full block and a number
 * JSON cannot take as written, and Pieces lists views into the stored text.
 */
#include "host/outputs/results_table_text.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "host/common/number_format.h"
#include "host/outputs/report.h"

namespace nerola::host {

void ResultsTableText::Start(const std::vector<std::string>& headings) {
  nlohmann::json names = nlohmann::json::array();
  nlohmann::json units = nlohmann::json::array();
  for (const std::string& heading : headings) AppendResultsHeaderCell(heading, names, units);
  names_json_ = ResultsListJson(names);
  units_json_ = ResultsListJson(units);
  // Without the clear, resize would keep the old cells.
  columns_.clear();
  columns_.resize(headings.size());
}

void ResultsTableText::AppendInNewBlock(Column& column, double value, std::string_view text) {
  // No separator before the column's first cell.
  const bool separator = !column.blocks.empty();
  // Pushed after the test above, which it would change; a later block opens with the comma, so the
  // blocks join up.
  column.blocks.push_back({std::make_unique_for_overwrite<char[]>(kBlockBytes), 0});
  AppendCell(column, value, text, separator);
}

void ResultsTableText::AppendCell(Column& column, double value, std::string_view text,
                                  bool separator) {
  Block& block = column.blocks.back();
  char* at = block.text.get() + block.used;
  if (separator) *at++ = ',';
  if (WrittenAsJsonNumber(value)) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  } else {
    // Not finite, or an exponent of three digits: rare, and rewritten as a
    // table read from the file has it.
    unusual_.clear();
    // AppendResultsCell adds its own comma to a non-empty buffer, hence the clear; the size test
    // keeps the copy within kCellRoom.
    if (!AppendResultsCell(text, unusual_) || unusual_.size() > kNumberTextCapacity) {
      throw std::logic_error("results cell \"" + std::string(text) + "\" is no number");
    }
    std::memcpy(at, unusual_.data(), unusual_.size());
    at += unusual_.size();
  }
  // Set last, so a throw leaves no partial cell counted.
  block.used = static_cast<std::size_t>(at - block.text.get());
}

std::vector<std::string_view> ResultsTableText::Pieces() const {
  std::vector<std::string_view> pieces = {"{\"names\":", names_json_, ",\"units\":", units_json_,
                                          ",\"columns\":["};
  // Two columns holding 1, 2 and 3, 4 give [1,2],[3,4]; one without cells gives [].
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    pieces.push_back(k > 0 ? ",[" : "[");
    for (const Block& block : columns_[k].blocks) pieces.emplace_back(block.text.get(), block.used);
    pieces.push_back("]");
  }
  pieces.push_back("]}");
  return pieces;
}

}  // namespace nerola::host
