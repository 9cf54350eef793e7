/*
 * Turns the TOML text of an influent scenario into an InfluentScenario, and separately puts a
 * series file name into the text of a description. ScenarioReader parses the text and hands each
 * known section to its own method, which gives ReadTable a list of keys with the functions that
 * check and store their values. Problems in the content gather in one FileErrors and are thrown
 * together after the last section, while a syntax error is thrown at once. Reading from disk adds
 * one step to parsing: the description's path is taken relative to the scenario file.
 */
#include "host/description/influent_scenario_file.h"

#include <toml++/toml.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

#include "host/description/description.h"
#include "host/description/description_detail.h"

namespace nerola::host {
namespace {

using detail::Quoted;
using detail::Suggestion;

// Serves one Read: the scenario and the errors build up in members that are not reset in between.
class ScenarioReader {
 public:
  explicit ScenarioReader(std::string file) : file_(std::move(file)) {}

  InfluentScenario Read(const std::string& text) {
    toml::table root;
    try {
      root = toml::parse(std::string_view(text), std::string_view(file_));
    } catch (const toml::parse_error& e) {
      // Without a parsed tree there is nothing more to examine, so a syntax error ends the reading
      // here instead of joining the collected ones.
      throw DescriptionError(At(e.source()).ToString() + ": " + std::string(e.description()));
    }
    scenario_.file = file_;
    // The library keeps a table's keys sorted, so sections come in name order and not in file
    // order. Rain events therefore stand before storm events in the result, wherever the file has
    // them.
    for (auto&& [key, value] : root) {
      const std::string_view k = key.str();
      if (k == "influent") {
        ReadInfluent(value);
      } else if (k == "rain" || k == "storm") {
        ReadEvents(value, k == "storm");
      } else if (k == "temperature") {
        ReadTemperature(value);
      } else {
        errors_.Add(At(key.source()),
                    "unknown section [" + detail::Echo(k) + "]" +
                        Suggestion(k, {"influent", "rain", "storm", "temperature"}));
      }
    }
    // A rejected value leaves its field at the default. Throwing here keeps such a half-filled
    // scenario from reaching the caller.
    errors_.ThrowIfAny();
    return scenario_;
  }

 private:
  SourcePosition At(const toml::source_region& r) const {
    return {file_, static_cast<int>(r.begin.line), static_cast<int>(r.begin.column)};
  }

  // A number >= `minimum` (> when `strict`).
  std::optional<double> Number(const toml::node& node, const std::string& name, double minimum,
                               bool strict = false) {
    // TOML keeps integers and floats as separate types, so both are tried: 7 and 7.0 are equally
    // good.
    std::optional<double> v;
    if (const auto* i = node.as_integer()) v = static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) v = f->get();
    // TOML can write inf and nan as floats, which is why being a number is not enough.
    if (!v || !std::isfinite(*v)) {
      errors_.Add(At(node.source()), Quoted(name) + " must be a finite number");
      return std::nullopt;
    }
    // With minimum 0, a value of 0 passes for a start but fails for a duration, which is strict:
    // the message then reads 'rain.duration' = 0: must be > 0.
    if (strict ? !(*v > minimum) : !(*v >= minimum)) {
      std::ostringstream m;
      m << Quoted(name) << " = " << *v << ": must be " << (strict ? "> " : ">= ") << minimum;
      errors_.Add(At(node.source()), m.str());
      return std::nullopt;
    }
    return v;
  }

  // Reads the keys of `table` into `fields`; every other key is an error.
  void ReadTable(
      const toml::table& table, const std::string& section,
      const std::vector<
          std::pair<std::string_view, std::function<void(const toml::node&, const std::string&)>>>&
          fields) {
    std::vector<std::string_view> keys;
    for (const auto& [k, read] : fields) keys.push_back(k);
    for (auto&& [key, value] : table) {
      bool known = false;
      for (const auto& [k, read] : fields) {
        if (k == key.str()) {
          // The function gets the dotted name for its messages. As a nested table passes its own
          // dotted name as the section, a key in it shows up as temperature.step.day.
          read(value, section + "." + std::string(k));
          known = true;
        }
      }
      if (!known) {
        errors_.Add(At(key.source()), "unknown key " + Quoted(key.str()) + " in [" + section + "]" +
                                          Suggestion(key.str(), keys));
      }
    }
  }

  // Returns null once the error is recorded, so callers just return and the rest of the file is
  // still examined.
  const toml::table* TableOf(const toml::node& node, const std::string& name) {
    const toml::table* t = node.as_table();
    if (t == nullptr) errors_.Add(At(node.source()), Quoted(name) + " must be a table");
    return t;
  }

  void ReadInfluent(const toml::node& node) {
    const toml::table* t = TableOf(node, "influent");
    if (t == nullptr) return;
    ReadTable(*t, "influent",
              {{"description",
                [this](const toml::node& n, const std::string& name) {
                  if (const auto* s = n.as_string()) {
                    // Stored as written. ReadInfluentScenario resolves it later, since the text
                    // alone does not tell the folder.
                    scenario_.description = s->get();
                  } else {
                    errors_.Add(At(n.source()), Quoted(name) + " must be a file name (a string)");
                  }
                }},
               {"permeate_follows",
                [this](const toml::node& n, const std::string& name) {
                  if (const auto* b = n.as_boolean()) {
                    scenario_.permeate_follows = b->get();
                  } else {
                    errors_.Add(At(n.source()), Quoted(name) + " must be true or false");
                  }
                }},
               {"seed", [this](const toml::node& n, const std::string& name) {
                  const auto* i = n.as_integer();
                  // A float such as 7.0 is refused here. The sign test must come before the cast,
                  // which would turn -1 into a huge seed.
                  if (i == nullptr || i->get() < 0) {
                    errors_.Add(At(n.source()), Quoted(name) + " must be an integer >= 0");
                  } else {
                    scenario_.seed = static_cast<std::uint64_t>(i->get());
                  }
                }}});
  }

  void ReadEvents(const toml::node& node, bool storm) {
    const std::string section = storm ? "storm" : "rain";
    const toml::array* list = node.as_array();
    // The library's test is also false for an empty array, so rain = [] is an error. The
    // dereference of as_table() below relies on this test.
    if (list == nullptr || !list->is_array_of_tables()) {
      errors_.Add(At(node.source()),
                  "[[" + section + "]] must be a list of tables: write it as [[" + section + "]]");
      return;
    }
    for (const toml::node& item : *list) {
      RainEvent e;
      e.storm = storm;
      bool has_start = false, has_duration = false, has_volume = false;
      // Builds the function that reads one key into one field of e. The pointers are captured by
      // value because the parameters are gone when it runs. They point at locals of this turn of
      // the loop, so the functions must not outlive it.
      auto number = [&](double* target, bool* given, double minimum, bool strict) {
        return
            [this, target, given, minimum, strict](const toml::node& n, const std::string& name) {
              if (const auto v = Number(n, name, minimum, strict)) *target = *v;
              // Set even when Number refused the value, so that a bad start is reported once and
              // not also as missing.
              if (given != nullptr) *given = true;
            };
      };
      std::vector<
          std::pair<std::string_view, std::function<void(const toml::node&, const std::string&)>>>
          fields = {{"start", number(&e.start, &has_start, 0, false)},
                    {"duration", number(&e.duration, &has_duration, 0, true)},
                    {"volume", number(&e.volume, &has_volume, 0, true)},
                    {"variability", [&](const toml::node& n, const std::string& name) {
                       // Allows 0 up to but not including 1: 0.3 is stored, 1 is an error. Number
                       // checks the lower end only.
                       if (const auto v = Number(n, name, 0)) {
                         if (*v < 1) {
                           e.variability = *v;
                         } else {
                           errors_.Add(At(n.source()), Quoted(name) + " must be below 1");
                         }
                       }
                     }}};
      // These keys are known for storms alone, so in a [[rain]] ReadTable reports them as unknown.
      // They carry no flag: leaving one out keeps the default of RainEvent.
      if (storm) {
        fields.push_back({"flush_hours", number(&e.flush_hours, nullptr, 0, false)});
        fields.push_back({"flush_factor", number(&e.flush_factor, nullptr, 0, false)});
      }
      ReadTable(*item.as_table(), section, fields);
      if (!has_start || !has_duration || !has_volume) {
        errors_.Add(At(item.source()),
                    "a [[" + section + "]] needs a start (d), a duration (d) and a volume (m3)");
        continue;
      }
      scenario_.events.push_back(e);
    }
  }

  void ReadTemperature(const toml::node& node) {
    const toml::table* t = TableOf(node, "temperature");
    if (t == nullptr) return;
    TemperatureCourse& c = scenario_.temperature;
    auto into = [this](double* target, double minimum) {
      return [this, target, minimum](const toml::node& n, const std::string& name) {
        if (const auto v = Number(n, name, minimum)) *target = *v;
      };
    };
    // Number needs some minimum, and warmest_day may be negative. This one lets -10 through as
    // well as 200.
    constexpr double kAnyNumber = -1e300;
    ReadTable(*t, "temperature",
              {{"step",
                [&](const toml::node& n, const std::string& name) {
                  const toml::table* s = TableOf(n, name);
                  if (s == nullptr) return;
                  // The presence of the key picks the kind of course; the keys inside only fill in
                  // its numbers.
                  c.kind = TemperatureCourse::Kind::kStep;
                  ReadTable(*s, name,
                            {{"day", into(&c.day, 0)},
                             {"to", into(&c.to, 0)},
                             {"ramp_hours", into(&c.ramp_hours, 0)}});
                  // Number accepts 0 here because its minimum is 0, so this test on the stored
                  // value is what refuses a ramp of no length.
                  if (!(c.ramp_hours > 0)) {
                    errors_.Add(At(n.source()), Quoted(name + ".ramp_hours") + " must be > 0");
                  }
                }},
               {"seasonal", [&](const toml::node& n, const std::string& name) {
                  const toml::table* s = TableOf(n, name);
                  if (s == nullptr) return;
                  c.kind = TemperatureCourse::Kind::kSeasonal;
                  ReadTable(*s, name,
                            {{"mean", into(&c.mean, 0)},
                             {"amplitude", into(&c.amplitude, 0)},
                             {"warmest_day", into(&c.warmest_day, kAnyNumber)}});
                }}});
    // Both readers set the kind, so without this error the one that ran last would silently win.
    if (t->contains("step") && t->contains("seasonal")) {
      errors_.Add(At(node.source()), "[temperature] takes a step or a seasonal course, not both");
    }
  }

  std::string file_;
  FileErrors errors_;
  InfluentScenario scenario_;
};

}  // namespace

InfluentScenario ParseInfluentScenario(const std::string& text, const std::string& name) {
  return ScenarioReader(name).Read(text);
}

InfluentScenario ReadInfluentScenario(const std::filesystem::path& file) {
  InfluentScenario s = ParseInfluentScenario(ReadDescriptionText(file), file.string());
  // An empty description means none was given and must stay empty, as joining would turn it into
  // the folder's path. An absolute path replaces the folder when joined.
  if (!s.description.empty()) s.description = file.parent_path() / s.description;
  return s;
}

// Edits the text in place instead of writing the parsed tree out again, so the user's comments and
// layout survive.
std::string WithSeriesFile(const std::string& text, const std::string& name,
                           const std::string& series_file) {
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), std::string_view(name));
  } catch (const toml::parse_error& e) {
    throw DescriptionError(name + ": " + std::string(e.description()));
  }
  // The file name as a TOML string, quoted and escaped.
  std::ostringstream quoted;
  quoted << toml::value<std::string>(series_file);
  const std::string value = quoted.str();
  const toml::node* file = root.at_path("inputs.series.file").node();
  // The leading newline puts the header on a line of its own even if the text does not end with
  // one.
  if (file == nullptr) return text + "\n[inputs.series]\nfile = " + value + "\n";
  // Replace the value where it stands: from its first to its last character.
  const toml::source_region& r = file->source();
  std::size_t begin = 0, end = 0, line = 1, at = 0;
  for (; at < text.size() && line < r.begin.line; ++at) line += text[at] == '\n';
  begin = at + r.begin.column - 1;
  // Goes on from the offset and line where the first loop stopped, so at and line must not be
  // reset in between.
  for (; at < text.size() && line < r.end.line; ++at) line += text[at] == '\n';
  end = at + r.end.column - 1;
  return text.substr(0, begin) + value + text.substr(end);
}

}  // namespace nerola::host
