// A run of a plant for the Python module: the experiments of `nerola run`,
// through the same plan, preflight and run loop, with each output row kept
// in memory at full precision for the data frames; the result tables are
// formatted from them only when the run's files are written, byte for byte
// those of `nerola run`.
#ifndef NEROLA_HOST_PYTHON_PLANT_RUN_H
#define NEROLA_HOST_PYTHON_PLANT_RUN_H

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/app/commands.h"
#include "host/description/description.h"
#include "host/simulation/stepped_run.h"

namespace nerola::host::python {

// One experiment's output rows: time and one column per variable.
struct Table {
  std::vector<std::string> names;
  std::vector<std::string> units;
  std::vector<double> times;   // d
  std::vector<double> values;  // row by row, names.size() per row
};

struct RunRequest {
  std::string experiment = "both";  // "steady", "dynamic" or "both"
  double days = 0;                  // 0: the description's
  bool progress = false;            // the host's notes and progress bar on standard error
  std::filesystem::path lib_dir;
  std::vector<RunObserver*> observers;  // watch every run beside the result tables
};

struct RunResult {
  bool complete = false;
  std::string message;  // one line per experiment: "steady: ..."
  nlohmann::json summary;
  std::map<std::string, Table> tables;  // by experiment key

  RunResult() = default;
  RunResult(RunResult&&) = default;
  RunResult& operator=(RunResult&&) = default;
  // Gives the memory of its tables back to the system (see plant_run.cpp).
  ~RunResult();

  // Writes the files of `nerola run --out dir`: the tables, summary.json and
  // report.html. Returns why the report could not be written, if it could
  // not (the run's files are there all the same). Throws std::exception when
  // a table or the summary cannot be written.
  std::optional<std::string> Write(const std::filesystem::path& dir) const;
};

// Runs the experiments of `request` on `description`. One run at a time in
// a process: a second caller waits. A failed integration returns what was
// computed with complete false; throws DescriptionError for a name a run
// cannot resolve and LoadError for a missing or wrong library.
RunResult RunPlant(const Description& description, const std::string& name,
                   const std::string& data_folder, const RunRequest& request);

// Records the plant and plug-in libraries have created for the runs of this
// process: after the first run, as many as were ever in use at once.
std::size_t RecordsCreated();

// A run that Python drives step by step (SteppedRun): the Dynamic
// experiment's plant, started from the steady state (run first, as `nerola
// run` does) or from the description's initial state. Every call takes its
// turn with the other runs of this process.
class Simulation {
 public:
  Simulation(const Description& description, const std::string& data_folder, bool from_steady,
             const std::filesystem::path& lib_dir);
  ~Simulation();

  double time() const;
  void RunUntil(double t);
  double Read(const std::string& name) const;
  void Hold(const std::string& name, double value);
  const SteppedRows& rows() const;
  // How the run started: "from the steady state after 27 d, ...".
  const std::string& start() const { return start_; }

 private:
  Description description_;
  Log log_;
  std::unique_ptr<SteppedRun> run_;
  std::string start_;
};

}  // namespace nerola::host::python

#endif  // NEROLA_HOST_PYTHON_PLANT_RUN_H
