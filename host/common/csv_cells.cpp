#include "host/common/csv_cells.h"

namespace nerola::host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SplitCsvLine(std::string_view line, std::vector<CsvCell>& cells) {
  cells.clear();
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    CsvCell cell{{}, static_cast<int>(i) + 1};
    if (i < line.size() && line[i] == '"') {
      // Quoted: up to the closing quote, a doubled quote standing for one.
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cell.text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        cell.text += line[i++];
      }
      if (!closed) {
        cells.push_back(std::move(cell));
        return false;
      }
      // Whatever follows the closing quote up to the comma belongs to the cell.
      const size_t comma = line.find(',', i);
      const size_t end = comma == std::string_view::npos ? line.size() : comma;
      cell.text += TrimBlanks(line.substr(i, end - i));
      i = end;
    } else {
      const size_t comma = line.find(',', i);
      const size_t end = comma == std::string_view::npos ? line.size() : comma;
      cell.text = std::string(TrimBlanks(line.substr(i, end - i)));
      i = end;
    }
    cells.push_back(std::move(cell));
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

void SplitNameAndUnit(std::string_view cell, std::string_view& name, std::string_view& unit) {
  name = TrimBlanks(cell);
  unit = {};
  if (!name.empty() && name.back() == ']') {
    const size_t open = name.rfind('[');
    if (open != std::string_view::npos) {
      unit = TrimBlanks(name.substr(open + 1, name.size() - open - 2));
      name = TrimBlanks(name.substr(0, open));
    }
  }
}

}  // namespace nerola::host
