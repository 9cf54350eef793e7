/*
 * Carries out the host's commands and turns their outcome into an exit code. CommandRun reads the
 * description, loads the plant library and checks the two together, then runs the steady
 * experiment before the dynamic one, which can start from the steady run's final state. The
 * results gather in one vector that feeds the summary, the printed table and the exit code. The
 * other commands run no experiment.
 */
#include "host/command_run.h"

#include <exception>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>

#include "host/calc_vars.h"
#include "host/description.h"
#include "host/experiment.h"
#include "host/loader.h"
#include "host/log.h"
#include "host/plant_instance.h"
#include "host/probe.h"
#include "host/progress.h"
#include "host/report.h"
#include "host/summary.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

constexpr char kSummaryFile[] = "summary.json";
constexpr char kReportFile[] = "report.html";
constexpr char kCsvExtension[] = ".csv";

struct Plan {
  bool steady = false;
  bool dynamic = false;
};

// Tests for inequality, so "steady" gives {true, false}, "dynamic" gives {false, true}, and any
// other text selects both runs.
Plan PlanOf(const std::string& experiment) {
  return {experiment != "dynamic", experiment != "steady"};
}

// Everything that can be wrong with the description or the libraries is
// found here, before the output folder is touched: the plant library, every
// plug-in an experiment needs, every output variable.
void Preflight(const ModelLibraryHandle& library, const fs::path& lib_dir,
               const Description& description, const Plan& plan, Log& log) {
  // This instance serves only the checks and is gone when Preflight returns; a problem leaves here
  // as an exception, which CommandRun turns into an exit code.
  PlantInstance plant(library, log);
  for (const auto& [wanted, experiment] : {std::pair{plan.steady, kSteadyExperimentName},
                                           std::pair{plan.dynamic, kDynamicExperimentName}}) {
    // An experiment that was not asked for is not checked, so a plug-in missing for it cannot stop
    // the other one.
    if (!wanted) continue;
    CalcVarSet calc_vars(lib_dir, experiment, description.output.variables, plant);
    ResolveProbes(description.output.variables, plant, calc_vars);
  }
}

// Result files of an earlier run would mix with this one's in the report.
void RemoveOldResults(const fs::path& dir) {
  // The two CSV names have to match what CommandRun builds from ExperimentKey and kCsvExtension;
  // otherwise an old table would stay behind.
  for (const char* name : {"steady.csv", "dynamic.csv", kSummaryFile, kReportFile}) {
    // A file that does not exist is the normal case in a new folder, so a failed removal does not
    // end the run.
    std::error_code ignored;
    fs::remove(dir / name, ignored);
  }
}

// Takes the place of a skipped run in the results: with complete false, CommandRun prints the
// reason and returns a failure code.
ExperimentResult NotRun(ExperimentKind kind, const std::string& why) {
  ExperimentResult r;
  r.kind = kind;
  r.complete = false;
  r.message = why;
  return r;
}

}  // namespace

int CommandRun(const RunOptions& options, std::ostream& out, std::ostream& err) {
  Log log(err, options.quiet);
  Description description;
  try {
    description =
        options.description.empty() ? DefaultDescription() : ReadDescription(options.description);
  } catch (const DescriptionError& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitDescriptionError;
  }
  const Plan plan = PlanOf(options.experiment);
  // One option serves two settings. With both runs planned it changes only the dynamic length, and
  // the steady limit stays as described; it reaches steady.max_days only when the steady run is
  // alone. Zero or less keeps the description's values.
  if (options.days > 0) {
    if (plan.dynamic)
      description.dynamic.days = options.days;
    else
      description.steady.max_days = options.days;
  }
  const fs::path lib_dir =
      options.lib_dir.empty() ? DefaultLibraryDirectory() : fs::path(options.lib_dir);
  const fs::path out_dir(options.out_dir);

  // An optional lets the library be loaded inside the try block and still outlive it for the
  // experiments below.
  std::optional<ModelLibraryHandle> library;
  try {
    library.emplace(lib_dir, kPlantLibraryName, kPlantCounts);
    // The plant's data folder: where the description (and its series) lives.
    library->SetDataFolder(options.description.empty()
                               ? fs::current_path().string()
                               : fs::absolute(options.description).parent_path().string());
    // Comes after SetDataFolder, so the folder is already set when the first plant instance is
    // created.
    Preflight(*library, lib_dir, description, plan, log);
  } catch (const DescriptionError& e) {
    err << "nerola: " << description.file << ": " << e.what() << '\n';
    return kExitDescriptionError;
  } catch (const LoadError& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitRunFailure;
  }

  std::vector<ExperimentResult> results;
  try {
    fs::create_directories(out_dir);
    RemoveOldResults(out_dir);
    Progress progress = Progress::ForStandardError();
    // Shared by both runs: csv_file and days are set anew before each, the rest carries over.
    ExperimentInputs inputs;
    inputs.description = &description;
    inputs.lib_dir = lib_dir;
    inputs.extra_observers = options.observers;
    inputs.progress = options.quiet ? nullptr : &progress;
    inputs.log = &log;

    std::optional<ExperimentResult> steady;
    if (plan.steady) {
      inputs.csv_file =
          out_dir / (std::string(ExperimentKey(ExperimentKind::kSteady)) + kCsvExtension);
      inputs.days = description.steady.max_days;
      steady = RunExperiment(ExperimentKind::kSteady, *library, inputs);
      // An incomplete run is not logged here, because the loop over the results below reports it
      // as an error; logging it here too would print it twice.
      if (steady->complete) {
        if (steady->converged)
          log.Info("steady: " + steady->message);
        else
          log.Warning("steady: " + steady->message);
      }
      results.push_back(*steady);
    }
    if (plan.dynamic) {
      inputs.csv_file =
          out_dir / (std::string(ExperimentKey(ExperimentKind::kDynamic)) + kCsvExtension);
      inputs.days = description.dynamic.days;
      bool run_dynamic = true;
      // Three cases: a complete steady run hands over its final states and controller bias; an
      // incomplete one cancels the dynamic run, as there is no valid start; with no steady run
      // planned, the description's initial state is used and a note says so. If the option is off,
      // start_states stays unset even after a steady run.
      if (description.dynamic.start_from_steady_state && steady) {
        if (steady->complete) {
          inputs.start_states = steady->final_states;
          inputs.controller_bias = steady->final_kla;
        } else {
          run_dynamic = false;
          results.push_back(
              NotRun(ExperimentKind::kDynamic,
                     "not run: the Steady State run it starts from did not complete"));
        }
      } else if (description.dynamic.start_from_steady_state) {
        log.Info(
            "dynamic: no Steady State run requested; starting from the description's initial "
            "state");
      }
      if (run_dynamic) {
        results.push_back(RunExperiment(ExperimentKind::kDynamic, *library, inputs));
        if (results.back().complete) log.Info("dynamic: " + results.back().message);
      }
    }
  } catch (const LoadError& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitRunFailure;
  } catch (const std::exception& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitRunFailure;
  }

  // Starting from !empty() keeps an empty result list from counting as success; after that, one
  // incomplete run is enough to make the exit code a failure.
  bool complete = !results.empty();
  for (const ExperimentResult& r : results) {
    complete = complete && r.complete;
    if (!r.complete) err << "nerola: error: " << ExperimentKey(r.kind) << ": " << r.message << '\n';
  }
  try {
    // Written for incomplete runs too, so their outcome is on disk. A failure here ends the
    // command before the report and the table.
    WriteSummary(
        out_dir / kSummaryFile,
        SummaryJson(options.description.empty() ? kDefaultDescriptionName : options.description,
                    results));
  } catch (const std::exception& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitRunFailure;
  }
  try {
    // The report is built from the folder alone, so it comes after the result files. Failing to
    // write it is only a warning and leaves the exit code as it was.
    WriteReport(out_dir);
  } catch (const std::exception& e) {
    log.Warning(std::string("report not written: ") + e.what());
  }
  if (!options.quiet) {
    PrintSummaryTable(out, results);
    for (const ExperimentResult& r : results) {
      if (!r.balance_text.empty()) out << ExperimentKey(r.kind) << " balances:\n" << r.balance_text;
    }
    out << "results in " << out_dir.string() << "/ (report: " << (out_dir / kReportFile).string()
        << ")\n";
  }
  return complete ? kExitSuccess : kExitRunFailure;
}

int CommandCheck(const std::string& file, std::ostream& out, std::ostream& err) {
  try {
    // Only reads the description: no library is loaded, so output variables are not resolved
    // against a plant as they are in Preflight.
    const Description d = ReadDescription(file);
    out << file << ": valid (" << d.params.size() << " parameters, " << d.states.size()
        << " initial states, " << d.kernel_inputs.size() << " kernel inputs"
        << (d.series ? ", series " + d.series->file : std::string()) << ")\n";
    return kExitSuccess;
  } catch (const DescriptionError& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitDescriptionError;
  }
}

int CommandExample(std::ostream& out) {
  out << DefaultDescriptionText();
  return kExitSuccess;
}

int CommandDescribe(const std::string& pattern, std::ostream& out) {
  for (const symbols::Symbol& s : symbols::All()) {
    // The pattern is a plain, case-sensitive substring of the name; an empty one lists every
    // symbol.
    if (!pattern.empty() && s.name.find(pattern) == std::string::npos) continue;
    // The slot is put together in a stream of its own because setw applies to the next output
    // only: written directly, the array name alone would be padded and the index would break the
    // column.
    std::ostringstream slot;
    slot << symbols::ArrayName(s.array) << '[' << s.index << ']';
    out << std::left << std::setw(16) << slot.str() << ' ' << std::setw(40) << s.name << ' '
        << std::setw(14) << s.unit_of_measure << ' ' << symbols::FillerName(s.filler) << '\n';
  }
  return kExitSuccess;
}

int CommandReport(const std::string& dir, std::ostream& out, std::ostream& err) {
  try {
    // Rebuilds the report from the results already in the folder, without running anything.
    WriteReport(dir);
    out << "report: " << (fs::path(dir) / kReportFile).string() << '\n';
    return kExitSuccess;
  } catch (const std::exception& e) {
    err << "nerola: " << e.what() << '\n';
    return kExitRunFailure;
  }
}

}  // namespace nerola::host
