// A study: many runs of one plant description with some of its values
// varied. The study file (TOML) names the base description, the experiments,
// the method that draws the samples, the factors and the outputs:
//
//   [study]
//   description = "nerola3.toml"   # relative to the study file; none: the default plant
//   experiments = "both"           # steady, dynamic or both
//   method = "sobol"               # grid, lhs, morris or sobol
//   samples = 256                  # lhs: runs; morris: trajectories; sobol: base samples
//   seed = 1
//   second_order = false           # sobol: the indices of pairs too
//   max_run_seconds = 600          # a run taking longer is ended: "timeout"
//
//   [[factor]]
//   name = "mu_AUT"                # any number the description sets
//   distribution = "normal"        # uniform, loguniform, normal, lognormal, triangular
//   mean = 1.0
//   sd = 0.1
//   min = 0.6                      # truncation of the unbounded ones
//
//   [[output]]
//   name = "dynamic.Permeate_1.TN" # a quantity of the run's summary
//   max = 10                       # limit: the study reports how often it is exceeded
//
// What the names mean is the business of the model the study runs (the
// plant: study_plant.h); this reader checks the form.
#ifndef NEROLA_HOST_DESCRIPTION_STUDY_FILE_H
#define NEROLA_HOST_DESCRIPTION_STUDY_FILE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/source_position.h"

namespace nerola::host::study {

enum class Distribution { kUniform, kLogUniform, kNormal, kLogNormal, kTriangular, kLevels };
enum class Method { kGrid, kLhs, kMorris, kSobol };

const char* DistributionName(Distribution distribution);
const char* MethodName(Method method);

struct Factor {
  std::string name;                  // its column in study.csv
  std::vector<std::string> targets;  // the names it sets, all to its value; default {name}
  Distribution distribution = Distribution::kUniform;
  // Bounds: the range of uniform, log-uniform and triangular; the truncation
  // of normal and log-normal (infinite where not given).
  double min = 0, max = 0;
  double mean = 0, sd = 0;  // normal: of the value; log-normal: of its logarithm
  double mode = 0;          // triangular
  std::vector<double> levels;
  SourcePosition where;  // the [[factor]] entry

  bool bounded() const;  // min and max are finite
};

struct Output {
  std::string name;
  std::string label;          // for the page; default: the name
  std::optional<double> max;  // a run exceeds the limit when above
  std::optional<double> min;  // or below
  SourcePosition where;
};

struct StudyFile {
  std::string file;                   // for messages
  std::filesystem::path base_dir;     // the study file's folder
  std::filesystem::path description;  // resolved; empty: the default plant
  SourcePosition description_at;
  std::string experiments = "both";  // steady, dynamic, both
  std::optional<double> days;        // the Dynamic's days, when the study shortens it
  Method method = Method::kLhs;
  std::uint64_t seed = 1;
  int samples = 0;      // lhs: runs; morris: trajectories; sobol: base samples N
  int levels = 0;       // morris: grid levels (default 4); grid: points of a range (default 3)
  int bootstrap = 500;  // sobol, morris: resamples for the confidence intervals
  double confidence = 0.95;
  bool second_order = false;  // sobol: the second-order indices too (k more runs per block)
  // A run that takes longer has its worker ended and is recorded "timeout".
  std::optional<double> max_run_seconds;
  std::vector<Factor> factors;
  std::vector<Output> outputs;
  SourcePosition study_at;
  // What is legal but weakens the study, with its position.
  std::vector<std::string> warnings;
};

// Reads and checks a study file; throws DescriptionError listing every
// problem with file, line and column.
StudyFile ReadStudy(const std::filesystem::path& file);
StudyFile ParseStudy(const std::string& text, const std::string& name,
                     const std::filesystem::path& base_dir);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_DESCRIPTION_STUDY_FILE_H
