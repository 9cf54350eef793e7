// The whole description a file on a base stands for, as one TOML text, each
// value with the place it was set: what `nerola check --show-effective`
// prints. It reads back as the same plant (a series the default plant embeds
// keeps its file name and needs the file beside it).
#include <sstream>

#include "host/common/number_format.h"
#include "host/description/description_reader.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;
using detail::DescriptionLayer;
using detail::LayeredDescription;

// Where the comments start, so that they line up as in the example.
constexpr size_t kCommentColumn = 45;

// Wraps text as a TOML basic string, putting a backslash before a quote or a backslash: a\b is
// written as "a\\b".
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string Origin(const SourcePosition& where) {
  return where.line > 0 ? where.ToString() : "by default";
}

// A node that was not parsed from named text carries a null path, which must be tested before it
// is dereferenced. A real region goes through the overload above.
std::string Origin(const toml::source_region& region) {
  return region.path ? Origin(SourcePosition{*region.path, static_cast<int>(region.begin.line),
                                             static_cast<int>(region.begin.column)})
                     : "by default";
}

// An entry of 20 characters gets 25 blanks, so its # stands after 45 characters. One of 45 or more
// gets a single blank, which keeps the comment apart from the value.
void Line(std::ostream& out, const std::string& entry, const std::string& origin) {
  out << entry;
  out << std::string(entry.size() < kCommentColumn ? kCommentColumn - entry.size() : 1, ' ');
  out << "# " << origin << '\n';
}

// Integers and floats are told apart so that a whole number is not printed as a float. Arrays
// recurse, and the types left over, such as dates, go through the library's own stream output.
std::string ValueText(const toml::node& node) {
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return FormatRoundTrip(f->get());
  if (const auto* s = node.as_string()) return Quote(s->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (const auto* a = node.as_array()) {
    std::string text = "[";
    // The text starts as "[", so a size above 1 means that an item has been written and a comma is
    // due.
    for (const toml::node& item : *a) text += (text.size() > 1 ? ", " : "") + ValueText(item);
    return text + "]";
  }
  std::ostringstream text;
  node.visit([&](const auto& v) { text << v; });
  return text.str();
}

void Values(std::ostream& out, const char* section, const std::vector<SlotValue>& values) {
  out << '[' << section << "]\n";
  for (const SlotValue& v : values) {
    Line(out, Quote(v.symbol->name) + " = " + FormatRoundTrip(v.value), Origin(v.where));
  }
  out << '\n';
}

// A merged table: its values, then its sub-tables as sections of their own.
void Table(std::ostream& out, const std::string& name, const toml::table& table,
           const LayeredDescription& layered) {
  out << '[' << name << "]\n";
  for (auto&& [key, value] : table) {
    if (value.is_table()) continue;
    std::string text = ValueText(value);
    // A relative series path in a base counts from that base's folder, so it is rewritten before
    // it appears in this text. The front layer is the file itself and an embedded layer keeps its
    // bare name, so both are left alone. Layers are compared by address.
    if (name == "inputs.series" && key.str() == "file" && value.is_string()) {
      const DescriptionLayer& layer = layered.LayerOf(value);
      if (&layer != &layered.layers.front() && !layer.embedded) {
        text = Quote(detail::PathFromElsewhere(layer.folder, *value.value<std::string>()));
      }
    }
    // Lists of two or more items take this branch. An empty or one-item list stays on one line
    // below.
    if (const toml::array* list = value.as_array(); list != nullptr && list->size() > 1) {
      // One item a line, as the example writes a list of variables.
      Line(out, std::string(key.str()) + " = [", Origin(value.source()));
      for (const toml::node& item : *list) out << "  " << ValueText(item) << ",\n";
      out << "]\n";
      continue;
    }
    Line(out, std::string(key.str()) + " = " + text, Origin(value.source()));
  }
  out << '\n';
  // Sub-tables need a second pass: in TOML a plain key after a [a.b] header would belong to a.b
  // and no longer to a.
  for (auto&& [key, value] : table) {
    if (const toml::table* sub = value.as_table()) {
      Table(out, name + "." + std::string(key.str()), *sub, layered);
    }
  }
}

}  // namespace

std::string EffectiveDescriptionText(const fs::path& file) {
  detail::DescriptionReader reader(file.string(), file.parent_path(), ReadInputFile);
  // Read comes before layered(), whose merged tables are the result of reading. Slots are taken
  // from d, the other sections from those tables.
  const Description d = reader.Read(ReadDescriptionText(file));
  const LayeredDescription& layered = reader.layered();
  std::ostringstream out;
  out << "# " << file.string() << " with its bases: every value, and where it was set.\n";
  for (size_t l = 1; l < layered.layers.size(); ++l) {
    out << "# base " << l << ": " << layered.layers[l].name << '\n';
  }
  out << '\n';
  Values(out, "parameters", d.params);
  if (const toml::table* initial = layered.merged["initial"].as_table()) {
    for (auto&& [unit, contents] : *initial) {
      if (const toml::table* t = contents.as_table()) {
        Table(out, "initial." + std::string(unit.str()), *t, layered);
      }
    }
  }
  Values(out, "inputs", d.kernel_inputs);
  if (const toml::table* series = layered.merged.at_path("inputs.series").as_table()) {
    Table(out, "inputs.series", *series, layered);
  }
  // This list fixes the order of the sections; one that the merged description lacks is left out.
  for (const char* section : {"steady", "dynamic", "solver", "output", "limits"}) {
    if (const toml::table* t = layered.merged[section].as_table()) Table(out, section, *t, layered);
  }
  // Sections end with a blank line, so the last one is trimmed until a single newline closes the
  // text.
  std::string text = out.str();
  while (text.size() > 1 && text.ends_with("\n\n")) text.pop_back();
  return text;
}

// Looks a number up after the bases are merged, so an inherited value is found too. The table may
// be a dotted path. A missing table, a missing key or a value that is not a number gives nullopt,
// while an integer such as 3 comes back as 3.0.
std::optional<double> MergedNumber(const std::string& text, const std::string& name,
                                   const fs::path& base_dir, const FileReader& read_file,
                                   std::string_view table, std::string_view key) {
  detail::DescriptionReader reader(name, base_dir, read_file);
  reader.Read(text);
  const toml::table* t = reader.layered().merged.at_path(table).as_table();
  if (t == nullptr) return std::nullopt;
  const toml::node* node = t->get(key);
  return node != nullptr ? node->value<double>() : std::nullopt;
}

}  // namespace nerola::host
