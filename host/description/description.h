// A plant description, read from a TOML file and checked before anything
// runs. Everything is addressed by the names of the plant's symbol table
// ("AnaerobicTank.Vol", "mu_H", "AeratedTank.C(X_H)"); examples/nerola3.toml
// is the default plant written out in full.
//
// What must be given: every parameter the plant reads (the plant-level ones
// and the units' own), the contents of the three tanks and the two lags, and
// every kernel-filled input. What has a default: the specific volumes of the
// components other than water (0), the waste timer's first cycle start (0 d;
// honoured as given, less than one cycle before the run's start),
// the membrane's third and fourth flux terms and weights (0), and every
// setting of [steady], [dynamic], [solver] and [output] (the values below;
// the output variables of the default plant). Rejected with a message: the
// slots the plant computes when the run starts (kinetic blocks, matrices,
// water's specific volumes, the aerated tank's V_Min; the message names the
// plant-level parameter to set instead), slots nothing reads, computed slots,
// and every value outside its valid range (plant/valid_ranges.h).
#ifndef NEROLA_HOST_DESCRIPTION_DESCRIPTION_H
#define NEROLA_HOST_DESCRIPTION_DESCRIPTION_H

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/permit.h"
#include "host/common/source_position.h"
#include "host/settings/control_settings.h"
#include "host/settings/run_settings.h"
#include "plant/symbols.h"

namespace nerola::host {

// The plant's values (params, states, kernel_inputs) and the settings of a
// run, as one file gives them.
struct Description : PlantValues {
  std::string file;  // the description's own path, for messages

  // Kernel inputs that follow a series in the Dynamic experiment.
  std::optional<TimeSeries> series;

  SolverSettings solver;
  SteadyStateSettings steady;
  DynamicSettings dynamic;
  OutputSettings output;
  RunLimits limits;
  // How the run is judged: [permit], [indices].
  PermitSettings permit;
  IndexSettings indices;
  // [[controller]], [level_control], [protection].
  ControlSettings control;
};

// Reads and validates a description; throws DescriptionError listing every
// problem found, one per line (file, line, column, name, what is wrong).
Description ReadDescription(const std::filesystem::path& file);
// The same from text (the embedded default); `name` is used in messages and
// relative file names (the series) are resolved against `base_dir`.
Description ParseDescription(const std::string& text, const std::string& name,
                             const std::filesystem::path& base_dir);

// The text of a file the user names (a description, its series, a study
// file); throws DescriptionError saying why it cannot be read ("is a
// directory, not a file", "no such file").
std::string ReadInputFile(const std::filesystem::path& path);
// The same, the message led by the file's name: a description's own text.
std::string ReadDescriptionText(const std::filesystem::path& file);

// Gives the text of a file that a description names (its series); throws
// DescriptionError when it cannot. The overload above reads from disk.
using FileReader = std::function<std::string(const std::filesystem::path&)>;
Description ParseDescription(const std::string& text, const std::string& name,
                             const std::filesystem::path& base_dir, const FileReader& read_file);

// Reads a series of kernel inputs from CSV text: a header "time [d]" (or "t"),
// then one column per kernel-filled slot named by symbol with an optional
// " [unit]"; one row per time. `name` is used in messages. Throws
// DescriptionError with line and column on the first bad cell or row.
TimeSeries ParseSeries(const std::string& text, const std::string& name);

// How a series covers the Dynamic run from `start_day` to `end_day` (the run
// holds the first row's values before the first row and the last row's after
// the last): throws DescriptionError, at the row nearest the run, when the
// series lies wholly before or after the run; else returns a warning per end
// of the run it leaves uncovered, naming the gap ("file:line: the series ...").
// The run's length is the app's to know (a command line may change it).
std::vector<std::string> SeriesCoverage(const TimeSeries& series, double start_day, double end_day);

// A run's length given beside a description (the command line's --days,
// the Python module's days), checked as the description's [dynamic] days:
// a finite number in the same range, else DescriptionError naming `name`
// with the reader's words. The text is read as a TOML number.
double CheckRunLength(double days, std::string_view name);
double ParseRunLength(std::string_view text, std::string_view name);

// The whole description `file` stands for with its bases, as TOML text in
// which every value names the file and line it was set at (`nerola check
// --show-effective`). Throws DescriptionError as ReadDescription does.
std::string EffectiveDescriptionText(const std::filesystem::path& file);

// The number a description and its bases give at `key` of a section they
// merge ([initial.<unit>] by "initial.<unit>", the settings), or nothing.
// Throws DescriptionError as ParseDescription does.
std::optional<double> MergedNumber(const std::string& text, const std::string& name,
                                   const std::filesystem::path& base_dir,
                                   const FileReader& read_file, std::string_view table,
                                   std::string_view key);

// The embedded default plant, parsed with its embedded series; its name in
// messages and in summaries is "default".
Description DefaultDescription();
inline constexpr const char* kDefaultDescriptionName = "default";

// The default plant's description as shipped in examples/nerola3.toml, and
// its influent series (examples/dry-weather-14d.csv), both embedded in the
// executable.
const std::string& DefaultDescriptionText();
const std::string& DefaultSeriesText();
// A number of the default description: the key of a table, the table by its
// dotted path ("initial.AeratedTank", "V"; "inputs", "AeratedTank.T_Kernel");
// none there: nothing.
std::optional<double> DefaultPlantNumber(std::string_view table, std::string_view key);

}  // namespace nerola::host

#endif  // NEROLA_HOST_DESCRIPTION_DESCRIPTION_H
