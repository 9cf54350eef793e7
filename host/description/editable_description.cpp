#include "host/description/editable_description.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "host/common/number_format.h"
#include "host/common/replace_file.h"
#include "host/common/source_position.h"
#include "host/description/default_plant_data.h"
#include "host/description/description_detail.h"
#include "host/description/description_layers.h"
#include "plant/design_names.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

// The file name a series given from Python goes by in the document and in
// the messages about its cells.
constexpr char kFrameSeriesName[] = "<data frame>";

bool IsParameter(const symbols::Symbol& s) { return symbols::IsGivenParameter(s.array, s.filler); }

bool IsKernelInput(const symbols::Symbol& s) { return symbols::IsKernelInput(s.array, s.filler); }

// Removes every entry of `table` that gives `name`, as one quoted key or as
// dotted keys and sub-tables: the reader rejects a slot given twice, and
// the value set must be the only one.
void RemoveEntry(toml::table& table, std::string_view name, const std::string& prefix = "") {
  for (auto it = table.begin(); it != table.end();) {
    const std::string key =
        prefix.empty() ? std::string(it->first.str()) : prefix + "." + std::string(it->first.str());
    if (key == name) {
      it = table.erase(it);
      continue;
    }
    if (toml::table* sub = it->second.as_table(); sub != nullptr && name.starts_with(key + ".")) {
      RemoveEntry(*sub, name, key);
    }
    ++it;
  }
}

// A document written out as TOML text again.
std::string TextOf(const toml::table& document) {
  std::ostringstream text;
  text << document;
  return text.str();
}

void WriteText(const fs::path& file, const std::string& text) { ReplaceFile(file, text); }

size_t OffsetOf(const std::string& text, const toml::source_position& at) {
  return TextOffset(text, at.line, at.column);
}

// A TOML basic string holding `text`.
std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

EditableDescription EditableDescription::Default() {
  EditableDescription plant;
  plant.name_ = kDefaultDescriptionName;
  plant.embedded_ = true;
  plant.description_ = DefaultDescription();
  plant.document_ = DefaultDescriptionText();
  return plant;
}

EditableDescription EditableDescription::FromFile(const fs::path& file) {
  EditableDescription plant;
  plant.name_ = file.string();
  plant.base_dir_ = file.parent_path();
  plant.from_file_ = true;
  // The text is read once: the description, and the document the values
  // set later go into.
  plant.document_ = ReadDescriptionText(file);
  plant.description_ = ParseDescription(plant.document_, plant.name_, plant.base_dir_);
  return plant;
}

EditableDescription EditableDescription::FromText(const std::string& text, const std::string& name,
                                                  const fs::path& base_dir) {
  EditableDescription plant;
  plant.name_ = name;
  plant.base_dir_ = base_dir;
  plant.description_ = ParseDescription(text, name, base_dir);
  plant.document_ = text;
  return plant;
}

std::string EditableDescription::DataFolder() const {
  return from_file_ ? fs::absolute(name_).parent_path().string() : fs::current_path().string();
}

FileReader EditableDescription::Files() const {
  if (series_csv_) {
    const fs::path frame = base_dir_ / kFrameSeriesName;
    const std::string csv = *series_csv_;
    return [frame, csv](const fs::path& path) -> std::string {
      if (path == frame) return csv;
      return ReadInputFile(path);  // a base
    };
  }
  if (embedded_) {
    // The default plant's series is the embedded copy, as for the default
    // description itself.
    return [](const fs::path& path) -> std::string {
      if (path.filename() == embedded::kSeriesFileName) return DefaultSeriesText();
      throw DescriptionError("the default plant has no file '" + path.string() + "' embedded");
    };
  }
  return ReadInputFile;
}

Description EditableDescription::Read(const std::string& document) const {
  return ParseDescription(document, name_, base_dir_, Files());
}

std::string EditableDescription::WithoutPositions(const std::string& message) const {
  std::istringstream lines(message);
  std::string result;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name_)) {
      std::size_t i = name_.size();
      // ":line" and ":column", each when present.
      for (int field = 0; field < 2 && i + 1 < line.size() && line[i] == ':' &&
                          std::isdigit(static_cast<unsigned char>(line[i + 1]));
           ++field) {
        ++i;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
      }
      if (line.compare(i, 2, ": ") == 0) line.erase(0, i + 2);
    }
    if (!result.empty()) result += '\n';
    result += line;
  }
  return result;
}

namespace {

// "initial.<unit>.<key>": the unit and the key; nothing for another name.
std::optional<std::pair<std::string, std::string>> InitialPlace(std::string_view name) {
  if (!name.starts_with("initial.")) return std::nullopt;
  const std::string_view rest = name.substr(std::string_view("initial.").size());
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return std::nullopt;
  return std::make_pair(std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1)));
}

// The design name for `name`, when it is one that stands for slots.
const symbols::DesignName* SlotDesignName(std::string_view name) {
  const symbols::DesignName* d = symbols::FindDesignName(name);
  if (d == nullptr || symbols::IsDescriptionPlace(d->members.front())) return nullptr;
  return d;
}

// The value `table` gives `name`, as one quoted key or as dotted keys.
const toml::node* Entry(const toml::table* table, std::string_view name) {
  if (table == nullptr) return nullptr;
  if (const toml::node* node = table->get(name)) return node;
  return table->at_path(name).node();
}

// The document's section, made when it has none (a description on a base
// may leave it to the base).
toml::table& SectionOf(toml::table& document, std::string_view section) {
  if (document[section].as_table() == nullptr) {
    document.insert_or_assign(section, toml::table{});
  }
  return *document[section].as_table();
}

}  // namespace

double EditableDescription::Get(const std::string& name) const {
  for (const std::vector<SlotValue>* values : {&description_.params, &description_.kernel_inputs}) {
    for (const SlotValue& v : *values) {
      if (v.symbol->name == name) return v.value;
    }
  }
  if (const symbols::DesignName* d = symbols::FindDesignName(name)) {
    if (!SlotDesignName(name)) return Get(std::string(d->members.front()));
    std::optional<double> value;
    for (std::string_view member : d->members) {
      const double v = Get(std::string(member));
      if (value && *value != v) {
        throw NameProblem(detail::Quoted(name) + " has no one value: its members differ ('" +
                          std::string(d->members.front()) + "' = " + FormatRoundTrip(*value) +
                          ", '" + std::string(member) + "' = " + FormatRoundTrip(v) + ")");
      }
      value = v;
    }
    return *value;
  }
  if (const auto place = InitialPlace(name)) {
    if (const auto value = MergedNumber(document_, name_, base_dir_, Files(),
                                        "initial." + place->first, place->second)) {
      return *value;
    }
    throw NameProblem(detail::Quoted(name) + " has no value in the description");
  }
  // What the reader says when the name is set is what it means: unknown (with
  // the nearest name), derived from another parameter, or computed.
  EditableDescription trial = *this;
  trial.Set(name, 0.0);
  throw NameProblem(detail::Quoted(name) + " has no value in the description");
}

std::vector<std::string> EditableDescription::Names() const {
  std::vector<std::string> names;
  for (const symbols::Symbol& s : symbols::All()) {
    if (IsParameter(s) || IsKernelInput(s)) names.push_back(s.name);
  }
  return names;
}

bool EditableDescription::Has(const std::string& name) const {
  const symbols::Symbol* s = symbols::Find(name);
  if (s != nullptr) return IsParameter(*s) || IsKernelInput(*s);
  if (symbols::FindDesignName(name) != nullptr) return true;
  if (const auto place = InitialPlace(name)) {
    return MergedNumber(document_, name_, base_dir_, Files(), "initial." + place->first,
                        place->second)
        .has_value();
  }
  return false;
}

void EditableDescription::SetInitial(const std::string& unit, const std::string& key, double value,
                                     const std::string& shown_name) {
  toml::table changed = toml::parse(document_, std::string_view(name_));
  // A design name for the place, written in the document, gives way.
  for (const symbols::DesignName& d : symbols::DesignNames()) {
    if (d.members.front() != "initial." + unit + "." + key) continue;
    for (const char* section : {"parameters", "inputs"}) {
      if (toml::table* table = changed[section].as_table()) RemoveEntry(*table, d.name);
    }
  }
  toml::table& initial = SectionOf(changed, "initial");
  if (initial[unit].as_table() == nullptr) initial.insert_or_assign(unit, toml::table{});
  initial[unit].as_table()->insert_or_assign(key, value);
  std::string text = TextOf(changed);
  try {
    description_ = Read(text);
  } catch (const DescriptionError& e) {
    if (symbols::FindDesignName(shown_name) != nullptr || symbols::Find(unit + "." + key)) {
      throw ValueProblem(WithoutPositions(e.what()));
    }
    throw NameProblem(WithoutPositions(e.what()));
  }
  document_ = std::move(text);
}

void EditableDescription::Set(const std::string& name, double value) {
  if (const auto place = InitialPlace(name)) {
    SetInitial(place->first, place->second, value, name);
    return;
  }
  const symbols::DesignName* design = symbols::FindDesignName(name);
  if (design != nullptr && !SlotDesignName(name)) {
    const auto place = InitialPlace(design->members.front());
    SetInitial(place->first, place->second, value, name);
    return;
  }
  const symbols::Symbol* s =
      design != nullptr ? symbols::Find(design->members.front()) : symbols::Find(name);
  const bool settable = s != nullptr && (IsParameter(*s) || IsKernelInput(*s));
  // Unknown and computed names go to [parameters] too: the reader's message
  // for them names what they are and where to look.
  const char* section = s != nullptr && IsKernelInput(*s) ? "inputs" : "parameters";
  toml::table changed = toml::parse(document_, std::string_view(name_));
  toml::table* table = &SectionOf(changed, section);
  RemoveEntry(*table, name);
  if (design != nullptr) {
    for (std::string_view member : design->members) RemoveEntry(*table, member);
  } else {
    // A design name written in the document that this slot is a member of
    // gives way to its other members, at its value.
    for (const symbols::DesignName& d : symbols::DesignNames()) {
      const auto& m = d.members;
      if (std::find(m.begin(), m.end(), name) == m.end()) continue;
      const toml::node* given = Entry(table, d.name);
      if (given == nullptr) continue;
      const std::optional<double> old = given->value<double>();
      RemoveEntry(*table, d.name);
      for (std::string_view member : m) {
        if (member != name && old) table->insert_or_assign(member, *old);
      }
    }
  }
  table->insert_or_assign(name, value);
  std::string text = TextOf(changed);
  try {
    description_ = Read(text);
  } catch (const DescriptionError& e) {
    if (settable) throw ValueProblem(WithoutPositions(e.what()));
    throw NameProblem(WithoutPositions(e.what()));
  }
  document_ = std::move(text);
}

void EditableDescription::SetSeries(const std::optional<std::string>& csv) {
  toml::table changed = toml::parse(document_, std::string_view(name_));
  toml::table* inputs = changed["inputs"].as_table();
  std::optional<std::string> before = std::move(series_csv_);
  series_csv_ = csv;
  if (csv) {
    inputs->insert_or_assign("series", toml::table{{"file", kFrameSeriesName}});
  } else {
    inputs->erase("series");
  }
  std::string text = TextOf(changed);
  try {
    description_ = Read(text);
  } catch (const DescriptionError&) {
    series_csv_ = std::move(before);
    throw;
  }
  document_ = std::move(text);
}

namespace {

// `text` with a relative base made absolute, so that the file works from
// any folder; the rest of the text as it is.
std::string WithBaseFrom(const std::string& text, const std::string& name, const fs::path& folder) {
  const toml::table document = toml::parse(text, std::string_view(name));
  const toml::node* base = document.get(detail::kBaseKey);
  const std::optional<std::string> path =
      base != nullptr ? base->value<std::string>() : std::nullopt;
  if (!path) return text;
  const std::string target = detail::PathFromElsewhere(folder, *path);
  if (target == *path) return text;
  const size_t begin = OffsetOf(text, base->source().begin);
  const size_t end = OffsetOf(text, base->source().end);
  std::string changed = text;
  if (begin < end && end <= text.size() && (text[begin] == '"' || text[begin] == '\'')) {
    changed.replace(begin, end - begin, Quote(target));
  }
  return changed;
}

}  // namespace

void EditableDescription::WriteTo(const fs::path& file) const {
  const toml::table document = toml::parse(document_, std::string_view(name_));
  const toml::node* series = document.at_path("inputs.series.file").node();
  const std::optional<std::string> named =
      series != nullptr ? series->value<std::string>() : std::nullopt;
  // Only a series the document names itself (not one of its base's).
  std::string text = document_;
  std::string target;
  if (named && (series_csv_ || embedded_)) {
    // Beside the description, under the description's name, so that two
    // descriptions written to one folder keep their own series.
    target = file.stem().string() + "-series.csv";
    WriteText(file.parent_path() / target, series_csv_ ? *series_csv_ : DefaultSeriesText());
  } else if (named && !fs::path(*named).is_absolute()) {
    target = fs::absolute(base_dir_ / *named).lexically_normal().string();
  }
  if (!target.empty()) {
    // The file's string replaced in place; the text around it stays.
    const size_t begin = OffsetOf(text, series->source().begin);
    const size_t end = OffsetOf(text, series->source().end);
    if (begin < end && end <= text.size() && (text[begin] == '"' || text[begin] == '\'')) {
      text.replace(begin, end - begin, Quote(target));
    } else {
      toml::table changed = document;
      changed.at_path("inputs.series").as_table()->insert_or_assign("file", target);
      text = TextOf(changed);
    }
  }
  WriteText(file, WithBaseFrom(text, name_, base_dir_));
}

Description EditableDescription::WithOutput(
    const std::optional<double>& interval,
    const std::optional<std::vector<std::string>>& variables) const {
  if (!interval && !variables) return description_;
  toml::table changed = toml::parse(document_, std::string_view(name_));
  if (!changed.contains("output")) changed.insert("output", toml::table{});
  toml::table* output = changed["output"].as_table();
  if (interval) output->insert_or_assign("interval", *interval);
  if (variables) {
    toml::array list;
    for (const std::string& v : *variables) list.push_back(v);
    output->insert_or_assign("variables", std::move(list));
  }
  try {
    return Read(TextOf(changed));
  } catch (const DescriptionError& e) {
    throw ValueProblem(WithoutPositions(e.what()));
  }
}

}  // namespace nerola::host
