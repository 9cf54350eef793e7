// What the readers of the study file and the fit file share: the parse, the
// position of a node, unknown keys with the nearest known one, arrays of
// tables and finite numbers, every problem collected with its place.
#ifndef NEROLA_HOST_DESCRIPTION_TOML_FILE_READER_H
#define NEROLA_HOST_DESCRIPTION_TOML_FILE_READER_H

#include <toml++/toml.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/description/description.h"
#include "host/description/description_layers.h"
#include "host/description/file_messages.h"

namespace nerola::host::detail {

class TomlFileReader {
 protected:
  TomlFileReader(std::string file, std::filesystem::path base_dir)
      : file_(std::move(file)), base_dir_(std::move(base_dir)) {}

  // The file's table; a TOML syntax error is thrown at once, with its place.
  toml::table Parse(const std::string& text) const {
    try {
      return toml::parse(std::string_view(text), std::string_view(file_));
    } catch (const toml::parse_error& e) {
      throw DescriptionError(At(e.source()).ToString() + ": " + std::string(e.description()));
    }
  }

  template <std::size_t N>
  static std::vector<std::string_view> Names(const std::string_view (&names)[N]) {
    return {std::begin(names), std::end(names)};
  }

  SourcePosition At(const toml::source_region& r) const {
    return {file_, static_cast<int>(r.begin.line), static_cast<int>(r.begin.column)};
  }

  // Where `key` is written in `t`, or `t` itself when it is not.
  SourcePosition PositionOf(const toml::table& t, std::string_view key) const {
    const toml::node* node = t.get(key);
    return node != nullptr ? At(node->source()) : At(t.source());
  }

  void CheckKeys(const toml::table& table, const std::vector<std::string_view>& known,
                 const std::string& where) {
    for (auto&& [key, value] : table) {
      bool found = false;
      for (std::string_view k : known) found = found || key.str() == k;
      if (!found) {
        errors_.Add(At(key.source()), "unknown key " + Quoted(key.str()) + " in " + where +
                                          Suggestion(key.str(), known));
      }
    }
  }

  // `each` of the tables of the array `key` ([[key]]), if there is one.
  template <typename Each>
  void ReadArray(const toml::table& root, std::string_view key, Each each) {
    const toml::node* node = root.get(key);
    if (node == nullptr) return;
    const toml::array* array = node->as_array();
    if (array == nullptr) {
      errors_.Add(At(node->source()),
                  "write each " + std::string(key) + " as a [[" + std::string(key) + "]] table");
      return;
    }
    for (const toml::node& item : *array) {
      if (const toml::table* t = item.as_table()) {
        each(*t);
      } else {
        errors_.Add(At(item.source()), "each [[" + std::string(key) + "]] must be a table, not " +
                                           std::string(TypeName(item)));
      }
    }
  }

  // The finite number `key` of `t`, or nothing (absent, or a problem noted).
  std::optional<double> Number(const toml::table& t, std::string_view key) {
    const toml::node* node = t.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* i = node->as_integer()) return static_cast<double>(i->get());
    if (const auto* f = node->as_floating_point()) {
      if (std::isfinite(f->get())) return f->get();
      errors_.Add(At(node->source()), Quoted(key) + " is not a finite number");
      return std::nullopt;
    }
    errors_.Add(At(node->source()),
                Quoted(key) + " must be a number, not " + std::string(TypeName(*node)));
    return std::nullopt;
  }

  std::string file_;
  std::filesystem::path base_dir_;
  FileErrors errors_;
};

}  // namespace nerola::host::detail

#endif  // NEROLA_HOST_DESCRIPTION_TOML_FILE_READER_H
