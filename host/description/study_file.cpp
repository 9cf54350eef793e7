/*
 * Parses the TOML text of a study into a StudyFile: the method with its settings, the factors to
 * vary and the outputs to read. Reader takes [study] first, then the factors, then the outputs,
 * and last checks the method against them, because its rules and the number of runs depend on all
 * the factors. Helpers report a problem and return nothing, so reading goes on and the collected
 * problems are thrown together at the end. The lists of method and distribution names also serve
 * as the text of the enums, so both must keep the same order.
 */
#include "host/description/study_file.h"

#include <toml++/toml.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <limits>
#include <set>
#include <sstream>

#include "host/common/number_format.h"
#include "host/description/description_detail.h"
#include "host/description/description_reader.h"
#include "host/description/toml_file_reader.h"

namespace nerola::host::study {
namespace {

namespace fs = std::filesystem;
using detail::Quoted;
using detail::Suggestion;

// Stands for a bound that was not given, which lets Factor::bounded() tell an open range from a
// closed one.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The two defaults apply when the study gives no levels, and which one depends on the method, so
// CheckMethod fills them in and not the section reader.
constexpr int kDefaultMorrisLevels = 4;
constexpr int kDefaultGridPoints = 3;
constexpr int kMinimumBootstrap = 10;
// The most runs a study may ask for: its samples and outcomes are held in
// memory (a few hundred bytes a run), and a million runs of the plant are
// days of a machine's time.
constexpr double kMaxStudyRuns = 1e6;

constexpr std::string_view kTopKeys[] = {"study", "factor", "output"};
constexpr std::string_view kStudyKeys[] = {
    "description", "experiments", "days",       "method",       "samples",        "seed",
    "levels",      "bootstrap",   "confidence", "second_order", "max_run_seconds"};
constexpr std::string_view kFactorKeys[] = {"name", "names", "distribution", "min",   "max",
                                            "mean", "sd",    "mode",         "levels"};
constexpr std::string_view kOutputKeys[] = {"name", "label", "max", "min"};
// The index of a name here is cast to Method and back. Inserting or moving an entry without the
// same change in the enum would silently select another method.
constexpr std::string_view kMethods[] = {"grid", "lhs", "morris", "sobol"};
// Tied to the order of Distribution in the same way.
constexpr std::string_view kDistributions[] = {"uniform",   "loguniform", "normal",
                                               "lognormal", "triangular", "levels"};
constexpr std::string_view kExperiments[] = {"steady", "dynamic", "both"};

// Reads one study file, collecting every problem before it throws.
class Reader : detail::TomlFileReader {
 public:
  Reader(std::string file, fs::path base_dir)
      : TomlFileReader(std::move(file), std::move(base_dir)) {}

  StudyFile Read(const std::string& text) {
    const toml::table root = Parse(text);
    study_.file = file_;
    study_.base_dir = base_dir_;
    CheckKeys(root, Names(kTopKeys), "the study file");
    // Null both when the key is absent and when it is something other than a table.
    const toml::table* study = root["study"].as_table();
    if (study == nullptr) {
      errors_.Add({file_, 1, 1}, "missing section [study] (the method, the samples, the seed)");
    } else {
      ReadStudySection(*study);
    }
    ReadArray(root, "factor", [&](const toml::table& t) { ReadFactor(t); });
    ReadArray(root, "output", [&](const toml::table& t) { ReadOutput(t); });
    if (study_.factors.empty())
      errors_.Add({file_, 0, 0}, "no [[factor]]: a study varies at least one");
    if (study_.outputs.empty())
      errors_.Add({file_, 0, 0}, "no [[output]]: a study reads at least one");
    // Runs after the factors are read, since it goes through them, and not without a [study],
    // where its messages would only follow from the missing section.
    if (study != nullptr) CheckMethod();
    errors_.ThrowIfAny();
    return study_;
  }

 private:
  // Nothing is returned both for an absent key and for a bad value, which has then been reported.
  // In either case the caller keeps its default.
  std::optional<int> Count(const toml::table& t, std::string_view key, int minimum) {
    const toml::node* node = t.get(key);
    if (node == nullptr) return std::nullopt;
    const auto* i = node->as_integer();
    // The upper limit makes the cast to int below exact, as TOML integers have 64 bits.
    if (i == nullptr || i->get() < minimum || i->get() > std::numeric_limits<int>::max()) {
      errors_.Add(At(node->source()),
                  Quoted(key) + " must be a whole number >= " + std::to_string(minimum));
      return std::nullopt;
    }
    return static_cast<int>(i->get());
  }

  // Returns nothing for an absent key and, after reporting it, for a value of the wrong type or
  // outside the allowed words. An empty list of allowed words accepts any string.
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
    return s->get();
  }

  void ReadStudySection(const toml::table& t) {
    // Kept for problems that belong to no single key, such as a missing method or missing samples.
    study_.study_at = At(t.source());
    CheckKeys(t, Names(kStudyKeys), "[study]");
    if (const auto d = Text(t, "description")) {
      // A relative path counts from the base folder. It is tidied as text without looking at the
      // disk: ../plant.toml in /a/b becomes /a/plant.toml.
      study_.description = (base_dir_ / *d).lexically_normal();
      study_.description_at = PositionOf(t, "description");
    }
    if (const auto e = Text(t, "experiments", Names(kExperiments))) study_.experiments = *e;
    if (const auto days = Number(t, "days")) {
      if (*days > 0)
        study_.days = days;
      else
        errors_.Add(PositionOf(t, "days"), "'days' must be > 0");
    }
    const std::optional<std::string> method = Text(t, "method", Names(kMethods));
    if (method) {
      for (size_t i = 0; i < std::size(kMethods); ++i) {
        if (*method == kMethods[i]) study_.method = static_cast<Method>(i);
      }
    } else if (t.get("method") == nullptr) {
      // Only for an absent method; a misspelled one has already been reported by Text.
      errors_.Add(study_.study_at, "[study] needs a 'method': grid, lhs, morris or sobol");
    }
    // Without a valid method the enum holds just its default, and checking against that would
    // raise misleading errors.
    method_known_ = method.has_value();
    if (const auto n = Count(t, "samples", 2)) study_.samples = *n;
    // True even if the count was refused, so that CheckMethod does not also ask for samples that
    // are there but wrong.
    samples_given_ = t.get("samples") != nullptr;
    // Positions are kept because CheckMethod works on study_ alone, without the table these keys
    // came from.
    samples_at_ = PositionOf(t, "samples");
    if (const auto n = Count(t, "levels", 2)) study_.levels = *n;
    levels_at_ = PositionOf(t, "levels");
    // Any count from 0 up is taken here. The higher minimum concerns sobol alone and is tested in
    // CheckMethod.
    if (const auto n = Count(t, "bootstrap", 0)) study_.bootstrap = *n;
    bootstrap_at_ = PositionOf(t, "bootstrap");
    // The sign is tested before the cast to an unsigned number, which would accept a negative seed
    // as a huge one.
    if (const toml::node* seed = t.get("seed")) {
      const auto* i = seed->as_integer();
      if (i == nullptr || i->get() < 0) {
        errors_.Add(At(seed->source()), "'seed' must be a whole number >= 0");
      } else {
        study_.seed = static_cast<std::uint64_t>(i->get());
      }
    }
    if (const toml::node* second = t.get("second_order")) {
      if (const auto* b = second->as_boolean())
        study_.second_order = b->get();
      else
        errors_.Add(At(second->source()), "'second_order' must be true or false");
    }
    second_order_at_ = PositionOf(t, "second_order");
    if (const auto seconds = Number(t, "max_run_seconds")) {
      if (*seconds > 0)
        study_.max_run_seconds = seconds;
      else
        errors_.Add(PositionOf(t, "max_run_seconds"), "'max_run_seconds' must be > 0");
    }
    if (const auto c = Number(t, "confidence")) {
      // Both ends are excluded, and it is a fraction, not a percentage: 0.95 is stored, 95 is an
      // error.
      if (*c > 0 && *c < 1)
        study_.confidence = *c;
      else
        errors_.Add(PositionOf(t, "confidence"), "'confidence' must lie between 0 and 1");
    }
  }

  // Reads one factor. Most problems are recorded and reading continues, so that one pass finds
  // several; a missing name or an unknown distribution ends it, since the later checks depend on
  // them.
  void ReadFactor(const toml::table& t) {
    Factor f;
    f.where = At(t.source());
    CheckKeys(t, Names(kFactorKeys), "[[factor]]");
    if (const auto name = Text(t, "name")) f.name = *name;
    if (f.name.empty()) {
      errors_.Add(f.where, "a [[factor]] needs a 'name'");
      return;
    }
    // ReadOutput uses the same set, so an output named like a factor is caught as well. Reading
    // goes on after a repeat to find further problems.
    if (!names_.insert(f.name).second) {
      errors_.Add(f.where, "factor " + Quoted(f.name) + " is given twice");
    }
    // One factor can set several names to its value. When this list is given, the factor's own
    // name is not added to the targets.
    if (const toml::node* names = t.get("names")) {
      const toml::array* list = names->as_array();
      for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        if (const auto* s = list->get(i)->as_string()) f.targets.push_back(s->get());
      }
      // Items that are not strings were left out above, so a shorter result shows that there was
      // one.
      if (list == nullptr || f.targets.size() != list->size() || f.targets.empty()) {
        errors_.Add(At(names->source()), "'names' must be a list of names the factor sets");
      }
    } else {
      f.targets = {f.name};
    }
    // Integers and finite floats are taken and other items left out, so the count below gives them
    // away: [1, 2.5, "x"] yields two levels for three items and is reported.
    if (const toml::node* levels = t.get("levels")) {
      const toml::array* list = levels->as_array();
      for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const toml::node& item = *list->get(i);
        if (const auto* n = item.as_integer()) f.levels.push_back(static_cast<double>(n->get()));
        if (const auto* x = item.as_floating_point(); x != nullptr && std::isfinite(x->get()))
          f.levels.push_back(x->get());
      }
      if (list == nullptr || list->empty() || f.levels.size() != list->size()) {
        errors_.Add(At(levels->source()), "'levels' must be a list of finite numbers");
      }
    }
    // A factor that lists levels need not name its distribution. One without levels counts as
    // uniform and must then have both bounds.
    std::string distribution = f.levels.empty() ? "uniform" : "levels";
    if (const auto d = Text(t, "distribution", Names(kDistributions))) {
      distribution = *d;
    } else if (t.get("distribution") != nullptr) {
      return;  // reported; what it would need is unknown
    }
    for (size_t i = 0; i < std::size(kDistributions); ++i) {
      if (distribution == kDistributions[i]) f.distribution = static_cast<Distribution>(i);
    }
    const SourcePosition d_at = PositionOf(t, "distribution");
    // The optionals are kept beside the fields because the checks below must tell a bound that was
    // given from one filled in with infinity.
    const auto min = Number(t, "min"), max = Number(t, "max");
    f.min = min.value_or(-kInfinity);
    f.max = max.value_or(kInfinity);
    const std::string what = "factor " + Quoted(f.name);
    // Reports a missing value and returns 0 so that reading can go on. The 0 does not reach a
    // caller, as the recorded error makes Read throw.
    auto need = [&](std::string_view key, std::optional<double> value) {
      if (!value)
        errors_.Add(d_at, what + " (" + distribution + ") needs '" + std::string(key) + "'");
      return value.value_or(0);
    };
    switch (f.distribution) {
      case Distribution::kLevels:
        // An empty list has been reported where the levels were read, so this speaks only when the
        // key is absent.
        if (f.levels.empty() && t.get("levels") == nullptr)
          errors_.Add(d_at, what + " needs its 'levels'");
        break;
      case Distribution::kUniform:
      case Distribution::kLogUniform:
      case Distribution::kTriangular:
        need("min", min);
        need("max", max);
        // Tested only with both bounds there; a missing one has just been reported. Equal bounds
        // fail too, as they leave no range.
        if (min && max && !(*min < *max))
          errors_.Add(f.where, what + ": 'min' must be below 'max'");
        // The logarithm needs a value above 0, so a range starting at 0 cannot be spread on a log
        // scale.
        if (f.distribution == Distribution::kLogUniform && min && *min <= 0)
          errors_.Add(PositionOf(t, "min"), what + " (loguniform): 'min' must be > 0");
        if (f.distribution == Distribution::kTriangular) {
          f.mode = need("mode", Number(t, "mode"));
          // The ends are included: for a range of 1 to 5, a mode of 1 or 5 is accepted and 6 is
          // not.
          if (min && max && !(f.mode >= *min && f.mode <= *max))
            errors_.Add(PositionOf(t, "mode"), what + ": 'mode' must lie within 'min' and 'max'");
        }
        break;
      case Distribution::kNormal:
      case Distribution::kLogNormal:
        f.mean = need("mean", Number(t, "mean"));
        f.sd = need("sd", Number(t, "sd"));
        // Looks at the key first, because for a missing sd need has already complained and its 0
        // would draw a second error.
        if (t.get("sd") != nullptr && !(f.sd > 0))
          errors_.Add(PositionOf(t, "sd"), what + ": 'sd' must be > 0");
        // Bounds are optional here and cut the distribution off. With infinity for a missing one,
        // a single bound passes: min = 2 compares 2 with infinity.
        if (!(f.min < f.max)) errors_.Add(f.where, what + ": 'min' must be below 'max'");
        if (f.distribution == Distribution::kLogNormal && min && *min < 0)
          errors_.Add(PositionOf(t, "min"), what + " (lognormal): 'min' must be >= 0");
        // A lognormal value cannot be negative, so 0 is its natural lower bound. A factor with
        // just a max therefore counts as bounded, which morris asks for.
        if (f.distribution == Distribution::kLogNormal && !min) f.min = 0;
        break;
    }
    // Levels beside another distribution would have no effect, so the contradiction is reported
    // instead of ignored.
    if (f.distribution != Distribution::kLevels && !f.levels.empty()) {
      errors_.Add(PositionOf(t, "levels"), what + ": 'levels' belong to distribution \"levels\"");
    }
    study_.factors.push_back(std::move(f));
  }

  void ReadOutput(const toml::table& t) {
    Output o;
    o.where = At(t.source());
    CheckKeys(t, Names(kOutputKeys), "[[output]]");
    if (const auto name = Text(t, "name")) o.name = *name;
    if (o.name.empty()) {
      errors_.Add(o.where, "an [[output]] needs a 'name'");
      return;
    }
    if (!names_.insert(o.name).second) {
      errors_.Add(o.where, Quoted(o.name) +
                               " is given twice (names of factors and outputs are the "
                               "columns of study.csv)");
    }
    // The name serves as the label if none is given.
    o.label = Text(t, "label").value_or(o.name);
    o.max = Number(t, "max");
    o.min = Number(t, "min");
    // Either limit may stand alone; they are compared only when both are there.
    if (o.max && o.min && !(*o.min < *o.max)) {
      errors_.Add(o.where, "output " + Quoted(o.name) + ": 'min' must be below 'max'");
    }
    study_.outputs.push_back(std::move(o));
  }

  // What each method needs of the samples and the factors.
  void CheckMethod() {
    if (!method_known_) return;
    const Method m = study_.method;
    // A level count of 0 means not given, as Count refuses anything below 2. A grid's size follows
    // from its levels, so a number of samples would contradict it.
    if (m == Method::kGrid) {
      if (study_.samples > 0)
        errors_.Add(samples_at_, "a grid has no 'samples': it runs every combination of levels");
      if (study_.levels == 0) study_.levels = kDefaultGridPoints;
    } else if (study_.samples == 0 && !samples_given_) {
      errors_.Add(study_.study_at, std::string("method \"") + MethodName(m) +
                                       "\" needs 'samples' (" +
                                       (m == Method::kMorris  ? "trajectories"
                                        : m == Method::kSobol ? "base samples N"
                                                              : "runs") +
                                       ")");
    }
    // Filled in before the test for even numbers and before CheckRunCount, which both read the
    // level count.
    if (m == Method::kMorris && study_.levels == 0) study_.levels = kDefaultMorrisLevels;
    // The step p/(2(p-1)) is p/2 grid intervals; for odd p it falls between
    // levels, and the trajectories would visit points off the grid.
    if (m == Method::kMorris && study_.levels % 2 != 0) {
      errors_.Add(levels_at_, "morris needs an even number of 'levels' (" +
                                  std::to_string(study_.levels) +
                                  " given): its step p/(2(p-1)) is p/2 grid intervals, which "
                                  "for odd p falls between levels; use " +
                                  std::to_string(study_.levels + 1));
    }
    // A power of two has a single bit set, and n & (n - 1) clears the lowest one, so anything left
    // means n is not a power. This gives a warning and not an error, since the study can still
    // run.
    if (m == Method::kSobol && study_.samples > 0 && (study_.samples & (study_.samples - 1)) != 0) {
      // Wide enough for the power above the largest int.
      std::int64_t power = 1;
      while (power < study_.samples / 2 + 1) power *= 2;
      study_.warnings.push_back(
          samples_at_.ToString() + ": sobol samples = " + std::to_string(study_.samples) +
          " is not a power of two: only the first 2^m points of the sequence are balanced "
          "(one in each bin of every factor); " +
          std::to_string(power) + " or " + std::to_string(power * 2) + " are");
    }
    // Only asking for second order is an error; second_order = false passes with any method.
    if (m != Method::kSobol && study_.second_order) {
      errors_.Add(second_order_at_, "'second_order' belongs to the method sobol");
    }
    // For lhs and sobol no default was filled in above, so a count above 0 came from the file.
    if (m != Method::kMorris && m != Method::kGrid && study_.levels > 0) {
      errors_.Add(levels_at_, "'levels' belongs to the methods grid and morris");
    }
    if (m == Method::kSobol && study_.bootstrap < kMinimumBootstrap) {
      errors_.Add(bootstrap_at_, "'bootstrap' must be >= " + std::to_string(kMinimumBootstrap) +
                                     " (resamples for the confidence intervals)");
    }
    // Comes after the defaults, because the size of a grid is computed from the final level count.
    CheckRunCount();
    for (const Factor& f : study_.factors) {
      const std::string what = "factor " + Quoted(f.name);
      // A grid needs listed values or a range to divide evenly, on a plain or a log scale. Normal,
      // lognormal and triangular factors are refused even with bounds.
      if (m == Method::kGrid && f.distribution != Distribution::kLevels &&
          f.distribution != Distribution::kUniform && f.distribution != Distribution::kLogUniform) {
        errors_.Add(f.where, what + ": a grid takes 'levels', or a uniform or loguniform range");
      }
      // A normal factor passes once it has both min and max. Levels need no bounds, as the list
      // itself is the range.
      if (m == Method::kMorris && !f.bounded() && f.distribution != Distribution::kLevels) {
        errors_.Add(f.where, what + ": morris steps across the whole range; give 'min' and 'max'");
      }
    }
  }

  // A study too large to hold is refused before any sample is drawn.
  void CheckRunCount() {
    const Method m = study_.method;
    const double k = static_cast<double>(study_.factors.size());
    // Counted as a double because the product can outgrow an int: 20 factors at 3 points already
    // make 3486784401 runs.
    double runs = study_.samples;
    std::string key = "samples";
    SourcePosition at = samples_at_;
    if (m == Method::kGrid) {
      runs = 1;
      key = "levels";
      at = levels_at_;
      for (const Factor& f : study_.factors) {
        // A factor with its own list counts by its length, the others by the study's levels. A
        // list of 4 and a uniform factor at 3 points give 12 runs.
        runs *= f.distribution == Distribution::kLevels ? static_cast<double>(f.levels.size())
                                                        : static_cast<double>(study_.levels);
      }
    } else if (m == Method::kMorris) {
      // A trajectory has a starting point and one step per factor: 10 samples of 5 factors make 60
      // runs.
      runs *= k + 1;
    } else if (m == Method::kSobol) {
      // For 1024 samples and 5 factors this makes 1024 * 7 = 7168 runs, or 1024 * 12 = 12288 with
      // second order.
      runs *= study_.second_order ? 2 * k + 2 : k + 2;
    }
    if (runs <= kMaxStudyRuns) return;
    std::ostringstream message;
    // At the default precision of 6 digits, the limit would be printed as 1e+06 and larger counts
    // would be rounded.
    message << std::setprecision(15) << Quoted(key) << " gives " << runs << " runs of the "
            << MethodName(m) << " method, more than the " << kMaxStudyRuns << " a study may have";
    errors_.Add(at, message.str());
  }

  StudyFile study_;
  // Holds the names of factors and outputs together, as both become columns of one file.
  std::set<std::string> names_;
  bool method_known_ = false;
  bool samples_given_ = false;
  SourcePosition samples_at_, levels_at_, bootstrap_at_, second_order_at_;
};

}  // namespace

const char* DistributionName(Distribution distribution) {
  // Returning data() as a C string works because the table's views cover whole string literals,
  // which end in a null character. The pointer stays valid for the whole program.
  return kDistributions[static_cast<size_t>(distribution)].data();
}

const char* MethodName(Method method) { return kMethods[static_cast<size_t>(method)].data(); }

// A bound that was not given is infinite, so this is true only if both ends are set.
bool Factor::bounded() const { return std::isfinite(min) && std::isfinite(max); }

StudyFile ParseStudy(const std::string& text, const std::string& name, const fs::path& base_dir) {
  return Reader(name, base_dir).Read(text);
}

StudyFile ReadStudy(const fs::path& file) {
  // Made absolute first, because a bare file name has an empty parent path. Messages still show
  // the path as the user gave it.
  return ParseStudy(ReadDescriptionText(file), file.string(), fs::absolute(file).parent_path());
}

}  // namespace nerola::host::study
