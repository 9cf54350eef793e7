// The default plant, embedded in the executable: its description text, its
// series and the parsed description (which finds its series in memory, so it
// needs no file on disk).
#include <toml++/toml.h>

#include "host/description/default_plant_data.h"
#include "host/description/description.h"
#include "host/description/description_detail.h"

namespace nerola::host {

const std::string& DefaultDescriptionText() {
  static const std::string text(reinterpret_cast<const char*>(embedded::kDescription),
                                embedded::kDescriptionSize);
  return text;
}

const std::string& DefaultSeriesText() {
  static const std::string text(reinterpret_cast<const char*>(embedded::kSeries),
                                embedded::kSeriesSize);
  return text;
}

Description DefaultDescription() {
  // Parsed once per process: a run's summary sets its inputs against the
  // default plant's, and a run of the default plant reads it first.
  static const Description parsed = [] {
    const FileReader embedded_files = [](const std::filesystem::path& path) -> std::string {
      if (path.filename() == embedded::kSeriesFileName) return DefaultSeriesText();
      throw DescriptionError("the default plant has no file '" + path.string() + "' embedded");
    };
    return ParseDescription(DefaultDescriptionText(), kDefaultDescriptionName, {}, embedded_files);
  }();
  return parsed;
}

std::optional<double> DefaultPlantNumber(std::string_view table, std::string_view key) {
  static const toml::table root = toml::parse(std::string_view(DefaultDescriptionText()),
                                              std::string_view(kDefaultDescriptionName));
  const toml::table* t = root.at_path(table).as_table();
  if (t == nullptr) return std::nullopt;
  const toml::node* node = t->get(key);
  return node != nullptr ? node->value<double>() : std::nullopt;
}

namespace detail {

const std::vector<std::string>& DefaultOutputVariables() {
  static const std::vector<std::string> variables = [] {
    std::vector<std::string> names;
    const toml::table root = toml::parse(std::string_view(DefaultDescriptionText()),
                                         std::string_view(kDefaultDescriptionName));
    if (const toml::array* list = root["output"]["variables"].as_array()) {
      for (const toml::node& item : *list) {
        if (const auto* name = item.as_string()) names.push_back(name->get());
      }
    }
    return names;
  }();
  return variables;
}

}  // namespace detail
}  // namespace nerola::host
