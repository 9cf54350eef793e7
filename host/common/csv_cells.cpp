#include "host/common/csv_cells.h"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <string>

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

std::string CsvCellText(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out + "\"";
}

std::optional<double> ParseCsvNumber(std::string_view text) {
  // from_chars reads neither a plus sign nor the "0x" of a hexadecimal
  // number (as C's strtod writes them): both are taken off first.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::chars_format format = std::chars_format::general;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    format = std::chars_format::hex;
    text.remove_prefix(2);
  }
  // A sign after the one taken off is not a number.
  if (text.empty() || text.front() == '-') return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, format);
  if (result.ptr != text.data() + text.size()) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // A number beyond a double: from_chars gives no value, C's strtod the
    // infinity or zero it rounds to, read here in the C locale whatever the
    // process's.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy = (format == std::chars_format::hex ? "0x" : "") + std::string(text);
    value = strtod_l(copy.c_str(), nullptr, c_locale);
  } else if (result.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace nerola::host
