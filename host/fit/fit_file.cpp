/*
 * Turns the TOML text of a fit file into a FitFile, checking structure, ranges and
 * cross-references between keys on the way. ReadFitFile loads the text and hands it to
 * ParseFitFile, which runs a fresh Reader over it. Reader takes the [fit] table first, then the
 * [[parameter]] and [[measured]] entries, filling one FitFile and adding problems to a shared
 * error list. That list is checked only at the end, so a partly filled result is never returned
 * once a problem has been recorded. Nothing here opens the measured series or the description;
 * only their paths are resolved.
 */
#include "host/fit/fit_file.h"

#include <toml++/toml.h>

#include <cmath>
#include <limits>
#include <set>

#include "host/description/description.h"
#include "host/description/file_messages.h"
#include "host/description/toml_file_reader.h"

namespace nerola::host::fit {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTopKeys[] = {"fit", "parameter", "measured"};
// A setting needs its key here as well as a read in ReadFitSection, since CheckKeys compares the
// table against this list.
constexpr std::string_view kFitKeys[] = {
    "description", "days",        "max_iterations",     "confidence",
    "step",        "differences", "relative_tolerance", "collinearity_limit",
    "profile",     "jacobian"};
constexpr std::string_view kParameterKeys[] = {"name",       "min",      "max",      "start",
                                               "prior_mean", "prior_sd", "synthetic"};
constexpr std::string_view kMeasuredKeys[] = {"file", "name", "column", "sd", "relative_error"};
// ReadFitSection tests these choices with a conditional whose last branch catches the rest, so a
// word added here alone would pass the check and silently select that last branch.
constexpr std::string_view kDifferences[] = {"central", "forward"};
constexpr std::string_view kProfileChoices[] = {"auto", "all", "none"};
constexpr std::string_view kJacobianSources[] = {"differences", "sensitivities"};
// A step of a difference quotient beyond this is no longer a derivative.
constexpr double kLargestStep = 0.5;

// Reads one fit file, collecting every problem before it throws.
class Reader : detail::TomlFileReader {
 public:
  Reader(std::string file, fs::path base_dir)
      : TomlFileReader(std::move(file), std::move(base_dir)) {}

  FitFile Read(const std::string& text) {
    const toml::table root = Parse(text);
    fit_.file = file_;
    fit_.base_dir = base_dir_;
    CheckKeys(root, Names(kTopKeys), "the fit file");
    if (const toml::node* node = root.get("fit")) {
      if (const toml::table* t = node->as_table()) {
        ReadFitSection(*t);
      } else {
        errors_.Add(At(node->source()), "write [fit] as a table");
      }
    } else {
      // Without a [fit] table the settings keep FitFile's defaults, and the position falls back to
      // the top of the file so that it still names a place.
      fit_.fit_at = {file_, 1, 1};
    }
    ReadArray(root, "parameter", [&](const toml::table& t) { ReadParameter(t); });
    ReadArray(root, "measured", [&](const toml::table& t) { ReadMeasured(t); });
    if (fit_.parameters.empty())
      errors_.Add({file_, 0, 0}, "no [[parameter]]: a fit estimates at least one");
    if (fit_.measured.empty())
      errors_.Add({file_, 0, 0}, "no [[measured]]: a fit needs at least one measured series");
    // Must come after both arrays and the two emptiness checks, so that one run reports the
    // problems of all sections together.
    errors_.ThrowIfAny();
    return fit_;
  }

 private:
  // A number that must lie in (low, high) (open ends), or [low, ...) when
  // `closed_low`.
  std::optional<double> Bounded(const toml::table& t, std::string_view key, double low, double high,
                                bool closed_low, const std::string& range) {
    const std::optional<double> v = Number(t, key);
    if (!v) return v;
    // Both forms are written so that NaN fails the comparison and is rejected. The upper end is
    // open in either case: a confidence of 1 is refused, and with an infinite `high` an infinite
    // value is refused too, while a collinearity_limit of exactly 1 passes because its lower end
    // is closed.
    const bool ok = (closed_low ? *v >= low : *v > low) && *v < high;
    if (!ok) {
      errors_.Add(PositionOf(t, key), Quoted(key) + " must be " + range);
      return std::nullopt;
    }
    return v;
  }

  // Returns the string under `key`, or nullopt both when the key is absent and when its value was
  // rejected. Only a rejection adds an error here, so a caller with a required key looks at
  // t.get(key) to tell the two apart and avoid a second message.
  std::optional<std::string> Text(const toml::table& t, std::string_view key,
                                  const std::vector<std::string_view>& allowed = {}) {
    const toml::node* node = t.get(key);
    if (node == nullptr) return std::nullopt;
    const auto* s = node->as_string();
    if (s == nullptr) {
      errors_.Add(At(node->source()),
                  Quoted(key) + " must be a string, not " + std::string(detail::TypeName(*node)));
      return std::nullopt;
    }
    if (!allowed.empty()) {
      bool found = false;
      for (std::string_view a : allowed) found = found || s->get() == a;
      if (!found) {
        std::string list;
        for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
        errors_.Add(At(node->source()), "unknown " + std::string(key) + " " + Quoted(s->get()) +
                                            " (one of " + list + ")" +
                                            Suggestion(s->get(), allowed));
        return std::nullopt;
      }
    }
    if (s->get().empty()) {
      errors_.Add(At(node->source()), Quoted(key) + " must not be empty");
      return std::nullopt;
    }
    return s->get();
  }

  void ReadFitSection(const toml::table& t) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    fit_.fit_at = At(t.source());
    CheckKeys(t, Names(kFitKeys), "[fit]");
    if (const auto d = Text(t, "description")) {
      // A relative path is taken from base_dir_, while an absolute one replaces it. The
      // normalisation works on the text alone: "fits" with "../plant.toml" becomes "plant.toml"
      // without touching the disk.
      fit_.description = (base_dir_ / *d).lexically_normal();
      fit_.description_at = PositionOf(t, "description");
    }
    if (const auto days = Bounded(t, "days", 0, kInfinity, false, "> 0 d")) fit_.days = days;
    if (const toml::node* node = t.get("max_iterations")) {
      const auto* i = node->as_integer();
      // A float such as 50.0 is not a TOML integer and is refused. TOML integers have 64 bits, so
      // the upper check keeps the cast to int below from changing the value.
      if (i == nullptr || i->get() < 1 || i->get() > std::numeric_limits<int>::max()) {
        errors_.Add(At(node->source()), "'max_iterations' must be a whole number >= 1");
      } else {
        fit_.max_iterations = static_cast<int>(i->get());
      }
    }
    if (const auto c = Bounded(t, "confidence", 0, 1, false, "in (0, 1)")) fit_.confidence = *c;
    if (const auto s = Bounded(t, "step", 0, kLargestStep, false, "in (0, 0.5)")) fit_.step = *s;
    if (const auto d = Text(t, "differences", Names(kDifferences)))
      fit_.differences = *d == "forward" ? Differences::kForward : Differences::kCentral;
    if (const auto j = Text(t, "jacobian", Names(kJacobianSources)))
      fit_.jacobian =
          *j == "sensitivities" ? JacobianSource::kSensitivities : JacobianSource::kDifferences;
    if (const auto r = Bounded(t, "relative_tolerance", 0, 1, false, "in (0, 1)"))
      fit_.relative_tolerance = r;
    if (const auto c = Bounded(t, "collinearity_limit", 1, kInfinity, true, ">= 1"))
      fit_.collinearity_limit = *c;
    if (const auto c = Text(t, "profile", Names(kProfileChoices)))
      fit_.profile = *c == "all"    ? ProfileChoice::kAll
                     : *c == "none" ? ProfileChoice::kNone
                                    : ProfileChoice::kAuto;
  }

  void ReadParameter(const toml::table& t) {
    CheckKeys(t, Names(kParameterKeys), "[[parameter]]");
    FitParameter p;
    p.where = At(t.source());
    const std::optional<std::string> name = Text(t, "name");
    if (!name) {
      // Text has already reported a name that is present but unusable, so only a missing one is
      // reported here.
      if (t.get("name") == nullptr) errors_.Add(p.where, "[[parameter]] needs a 'name'");
      return;
    }
    p.name = *name;
    // The name is recorded before the bounds are checked, so a second table with the same name is
    // reported even if the first was dropped for bad bounds.
    if (!names_.insert(p.name).second) {
      errors_.Add(PositionOf(t, "name"), "parameter " + Quoted(p.name) + " is estimated twice");
      return;
    }
    const std::optional<double> min = Number(t, "min"), max = Number(t, "max");
    if (!min || !max) {
      if (t.get("min") == nullptr || t.get("max") == nullptr)
        errors_.Add(p.where, "parameter " + Quoted(p.name) + " needs bounds 'min' and 'max'");
      return;
    }
    // Negated rather than written as min >= max so that a NaN bound is caught as well. Equal
    // bounds are refused too.
    if (!(*min < *max)) {
      errors_.Add(PositionOf(t, "max"),
                  "parameter " + Quoted(p.name) + ": 'max' must be above 'min'");
      return;
    }
    p.min = *min;
    p.max = *max;
    p.start = Number(t, "start");
    // From here on a problem no longer returns early, so one table can report a bad start,
    // synthetic value and prior together. The parameter is still appended, and the error check at
    // the end of Read keeps it from reaching the caller.
    if (p.start && (*p.start < p.min || *p.start > p.max)) {
      errors_.Add(PositionOf(t, "start"),
                  "parameter " + Quoted(p.name) + ": 'start' must lie within [min, max]");
    }
    p.synthetic = Number(t, "synthetic");
    if (p.synthetic && (*p.synthetic < p.min || *p.synthetic > p.max)) {
      errors_.Add(PositionOf(t, "synthetic"),
                  "parameter " + Quoted(p.name) + ": 'synthetic' must lie within [min, max]");
    }
    p.prior_mean = Number(t, "prior_mean");
    p.prior_sd = Number(t, "prior_sd");
    // Half a prior is an error; leaving out both keys simply means the parameter has none.
    if (p.prior_mean.has_value() != p.prior_sd.has_value()) {
      errors_.Add(p.where, "parameter " + Quoted(p.name) +
                               ": a prior needs both 'prior_mean' and 'prior_sd'");
    } else if (p.prior_sd && !(*p.prior_sd > 0)) {
      errors_.Add(PositionOf(t, "prior_sd"), "'prior_sd' must be > 0");
    }
    fit_.parameters.push_back(p);
  }

  void ReadMeasured(const toml::table& t) {
    CheckKeys(t, Names(kMeasuredKeys), "[[measured]]");
    MeasuredSpec m;
    m.where = At(t.source());
    const std::optional<std::string> file = Text(t, "file"), name = Text(t, "name");
    if (!file && t.get("file") == nullptr) errors_.Add(m.where, "[[measured]] needs a 'file'");
    if (!name && t.get("name") == nullptr)
      errors_.Add(m.where, "[[measured]] needs a 'name' (the quantity it measures)");
    // Waits until both keys have been looked at, so an entry lacking 'file' and 'name' gets both
    // messages.
    if (!file || !name) return;
    m.file = (base_dir_ / *file).lexically_normal();
    m.name = *name;
    // The column defaults to the quantity's name, so 'column' is needed only where the data file's
    // heading differs.
    m.column = Text(t, "column").value_or(m.name);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::optional<double> sd = Bounded(t, "sd", 0, kInfinity, true, ">= 0");
    const std::optional<double> rel = Bounded(t, "relative_error", 0, kInfinity, true, ">= 0");
    m.sd = sd.value_or(0);
    m.relative_error = rel.value_or(0);
    // Asks the table instead of `sd` and `rel`, because those are also empty when a value was
    // given but rejected, which would then be called missing as well.
    if (t.get("sd") == nullptr && t.get("relative_error") == nullptr) {
      errors_.Add(m.where, "measured " + Quoted(m.name) +
                               " needs its error: 'sd' (absolute) or 'relative_error'");
      return;
    }
    if (sd && rel && m.sd == 0 && m.relative_error == 0)
      errors_.Add(m.where, "measured " + Quoted(m.name) + ": 'sd' and 'relative_error' are both 0");
    // The newline keeps path and column apart, so different pairs do not run together into one
    // key. As the path is normalised, "./a.csv" and "a.csv" count as the same file. The quantity's
    // name is not part of the key: one column cannot serve two quantities.
    if (!seen_.insert(m.file.string() + "\n" + m.column).second) {
      errors_.Add(PositionOf(t, "column"), "column " + Quoted(m.column) + " of " +
                                               m.file.filename().string() + " is measured twice");
      return;
    }
    fit_.measured.push_back(m);
  }

  FitFile fit_;
  // Parameter names and file-column pairs met so far. They live as long as the Reader, so
  // duplicates are found within one file and not across calls.
  std::set<std::string> names_, seen_;
};

}  // namespace

FitFile ReadFitFile(const fs::path& file) {
  const std::string text = ReadInputFile(file);
  // The fit file's own directory becomes the base for relative paths inside it, so they do not
  // depend on the working directory beyond how `file` itself was given.
  return ParseFitFile(text, file.string(), file.parent_path());
}

FitFile ParseFitFile(const std::string& text, const std::string& name, const fs::path& base_dir) {
  return Reader(name, base_dir).Read(text);
}

}  // namespace nerola::host::fit
