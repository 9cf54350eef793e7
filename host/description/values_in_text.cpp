/*
 * Parses the text once with toml++, then walks the tree recursively and files each value's byte
 * offset and type under its dotted path. The parser gives positions as line and column, so the
 * same text travels along the walk to turn them into offsets. The offsets hold for that text only:
 * replacing a value by a longer or shorter one shifts those behind it.
 */
#include "host/description/values_in_text.h"

#include <toml++/toml.h>

#include <sstream>

#include "host/common/source_position.h"
#include "host/description/description_reader.h"

namespace nerola::host {
namespace {

std::size_t OffsetOf(const std::string& text, const toml::source_position& at) {
  return TextOffset(text, at.line, at.column);
}

void Flatten(const std::string& text, const toml::table& table, const std::string& prefix,
             ValuesInText& out) {
  for (auto&& [key, value] : table) {
    const std::string path =
        prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
    if (const toml::table* sub = value.as_table()) {
      out.tables.insert(path);
      Flatten(text, *sub, path, out);
    } else if (const toml::array* blocks = value.as_array();
               blocks && blocks->is_array_of_tables()) {
      // Blocks ([[controller]]) by their names: controller.<name>.<key>.
      for (const toml::node& block : *blocks) {
        const toml::table& table = *block.as_table();
        // A block without a string name has no path, so neither it nor its values are recorded.
        if (const auto* name = table.get_as<std::string>("name")) {
          const std::string block_path = path + "." + name->get();
          out.tables.insert(block_path);
          Flatten(text, table, block_path, out);
        }
      }
    } else {
      out.values[path] = {OffsetOf(text, value.source().begin), value.is_number(),
                          std::string(detail::TypeName(value))};
    }
  }
}

}  // namespace

ValuesInText FindValuesInText(const std::string& text, const std::string& name) {
  ValuesInText found;
  try {
    const toml::table root = toml::parse(std::string_view(text), std::string_view(name));
    Flatten(text, root, "", found);
  } catch (const toml::parse_error& e) {
    // Rethrown as DescriptionError, so callers need not know the toml++ exception.
    std::ostringstream m;
    m << name << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
      << e.description();
    throw DescriptionError(m.str());
  }
  return found;
}

}  // namespace nerola::host
