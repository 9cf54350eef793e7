/*
 * Turns a source position into message text, and a line and column back into a byte offset by
 * walking the text.
 */
#include "host/common/source_position.h"

namespace nerola::host {
namespace {

// Bytes after a character's first have the form 10xxxxxx in UTF-8.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string SourcePosition::ToString() const {
  std::string text = file;
  if (line > 0) {
    text += ':';
    text += std::to_string(line);
    if (column > 0) {
      text += ':';
      text += std::to_string(column);
    }
  }
  return text;
}

std::size_t TextOffset(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t offset = 0;
  for (std::size_t l = 1; l < line; ++l) {
    offset = text.find('\n', offset);
    if (offset == std::string_view::npos) return offset;
    ++offset;
  }
  for (std::size_t c = 1; c < column; ++c) {
    // Column 3 of "ab" passes and gives offset 2, the line's end; column 4 gives npos.
    if (offset >= text.size() || text[offset] == '\n') return std::string_view::npos;
    ++offset;
    while (offset < text.size() && IsUtf8Continuation(text[offset])) ++offset;
  }
  return offset;
}

}  // namespace nerola::host
