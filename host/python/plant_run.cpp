#include "host/python/plant_run.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "host/app/experiment_settings.h"
#include "host/app/run_plan.h"
#include "host/common/replace_file.h"
#include "host/description/editable_description.h"
#include "host/loading/plant_instance.h"
#include "host/outputs/csv_rows.h"
#include "host/outputs/report.h"
#include "host/outputs/result_files.h"
#include "host/outputs/summary.h"

namespace nerola::host::python {
namespace {

namespace fs = std::filesystem;

// Keeps the output rows of every run it watches, by experiment: the numbers
// the result table is written from, at full precision.
class TableRows : public RunObserver {
 public:
  explicit TableRows(std::vector<std::string> variables) : variables_(std::move(variables)) {}

  void OnRunStart(const RunStart& start) override {
    current_ = &tables_[std::string(start.experiment)];
    *current_ = Table{};
    probes_.clear();
    for (const std::string& name : variables_) {
      const Probe& probe = probes_.emplace_back(start.resolve(name));
      current_->names.push_back(probe.name());
      current_->units.push_back(probe.unit());
    }
  }

  void OnOutputRow(double time) override {
    current_->times.push_back(time);
    for (const Probe& probe : probes_) current_->values.push_back(probe.Read());
  }

  std::map<std::string, Table> Take() { return std::move(tables_); }

 private:
  std::vector<std::string> variables_;
  std::vector<Probe> probes_;
  std::map<std::string, Table> tables_;
  Table* current_ = nullptr;
};

// The memory a run freed goes back to the system, so a session's resident
// size is what it holds, not the most a run ever held: the C library keeps
// freed blocks for the process otherwise, and a session that runs the plant
// a thousand times would seem to grow.
void GiveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Runs in one process take turns: a loaded plant library serves one run at a
// time. The libraries stay loaded between runs, one per folder.
std::mutex& RunTurn() {
  static std::mutex turn;
  return turn;
}

std::map<fs::path, std::unique_ptr<ModelLibraryHandle>>& LoadedLibraries() {
  static std::map<fs::path, std::unique_ptr<ModelLibraryHandle>> loaded;
  return loaded;
}

const ModelLibraryHandle& LoadedLibrary(const fs::path& lib_dir) {
  std::unique_ptr<ModelLibraryHandle>& library = LoadedLibraries()[lib_dir];
  if (!library) {
    library = std::make_unique<ModelLibraryHandle>(lib_dir, kPlantLibraryName, plant::kArrayCounts);
  }
  return *library;
}

}  // namespace

RunResult RunPlant(const Description& description, const std::string& name,
                   const std::string& data_folder, const RunRequest& request) {
  const std::lock_guard<std::mutex> turn(RunTurn());
  RunPlan plan;
  plan.description = description;
  ChooseExperiments(plan, request.experiment, request.days);
  plan.lib_dir = request.lib_dir;
  plan.description_name = name;
  plan.data_folder = data_folder;

  Log log(std::cerr, !request.progress);
  // As the command line: a series that misses the run is refused, a gap is
  // a warning.
  for (const std::string& gap : SeriesGaps(plan)) log.Warning(gap);
  const ModelLibraryHandle& library = LoadedLibrary(plan.lib_dir);
  library.SetDataFolder(plan.data_folder);
  try {
    Preflight(library, plan, log);
  } catch (const DescriptionError& e) {
    throw DescriptionError(plan.description.file + ": " + e.what());
  }

  RunResult result;
  {
    TableRows tables(plan.description.output.variables);
    RunOptions options;
    options.quiet = !request.progress;
    options.write_tables = false;
    options.observers = {&tables};
    options.observers.insert(options.observers.end(), request.observers.begin(),
                             request.observers.end());
    const std::vector<ExperimentOutputs> experiments =
        RunPlannedExperiments(plan, library, options, log);

    result.summary = RunSummary(plan, experiments);
    result.complete = !experiments.empty();
    for (const ExperimentOutputs& o : experiments) {
      result.complete = result.complete && o.result.complete;
      if (!result.message.empty()) result.message += '\n';
      result.message += std::string(ExperimentKey(o.result.kind)) + ": " + o.result.message;
    }
    result.tables = tables.Take();
  }
  GiveBackFreedMemory();
  return result;
}

// A result's tables are the largest blocks a run leaves; the C library
// keeps them in its heap once it has seen a block of their size freed (it
// then serves such sizes from the heap, not from pages of their own), so the
// memory goes back with the result. The Python result lets this go last, after
// its frames.
RunResult::~RunResult() {
  if (tables.empty()) return;
  tables.clear();
  GiveBackFreedMemory();
}

std::size_t RecordsCreated() {
  const std::lock_guard<std::mutex> turn(RunTurn());
  std::size_t created = CalcVarLibraryHandle::SharedRecordsCreated();
  for (const auto& [dir, library] : LoadedLibraries()) {
    if (library) created += library->records_created();
  }
  return created;
}

std::optional<std::string> RunResult::Write(const fs::path& dir) const {
  fs::create_directories(dir);
  RemoveOldResults(dir);
  // A table for each experiment whose run started, as `nerola run` leaves.
  for (const ExperimentKind kind : {ExperimentKind::kSteady, ExperimentKind::kDynamic}) {
    const auto table = tables.find(ExperimentKey(kind));
    if (table == tables.end()) continue;
    const Table& t = table->second;
    ReplaceFile(dir / CsvFileName(kind), CsvTableText(t.names, t.units, t.times, t.values));
  }
  WriteSummary(dir / kSummaryFileName, summary);
  try {
    WriteReport(dir);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

Simulation::Simulation(const Description& description, const std::string& data_folder,
                       bool from_steady, const fs::path& lib_dir)
    : description_(description), log_(std::cerr, true) {
  const std::lock_guard<std::mutex> turn(RunTurn());
  const ModelLibraryHandle& library = LoadedLibrary(lib_dir);
  library.SetDataFolder(data_folder);
  ExperimentSettings settings =
      SettingsFor(ExperimentKind::kDynamic, description_, lib_dir, description_.output.variables);
  start_ = "from the description's initial state";
  if (from_steady) {
    const ExperimentSettings steady = SettingsFor(ExperimentKind::kSteady, description_, lib_dir);
    const ExperimentResult result = RunExperiment(library, steady, log_, {});
    if (!result.complete) throw std::runtime_error("the steady state failed: " + result.message);
    settings.start_states = result.final_states;
    settings.controller_bias = result.final_kla;
    settings.start_control_states = result.final_control_states;
    start_ = "from the steady state: " + result.message;
  }
  run_ = std::make_unique<SteppedRun>(library, settings, log_);
}

Simulation::~Simulation() {
  const std::lock_guard<std::mutex> turn(RunTurn());
  run_.reset();
  GiveBackFreedMemory();
}

double Simulation::time() const { return run_->time(); }

void Simulation::RunUntil(double t) {
  const std::lock_guard<std::mutex> turn(RunTurn());
  run_->RunUntil(t);
}

// A name that means nothing here is a key error in Python, a value out of
// range a value error.
double Simulation::Read(const std::string& name) const {
  const std::lock_guard<std::mutex> turn(RunTurn());
  try {
    return run_->Read(name);
  } catch (const DescriptionError& e) {
    throw NameProblem(e.what());
  }
}

void Simulation::Hold(const std::string& name, double value) {
  const symbols::Symbol* s = symbols::Find(name);
  if (s == nullptr || !symbols::IsKernelFilled(s->array, s->filler)) {
    throw NameProblem("'" + name +
                      "' is no kernel input that may change during a run (nerola.symbols() "
                      "lists them with filled_by \"kernel\")");
  }
  const std::lock_guard<std::mutex> turn(RunTurn());
  try {
    run_->Hold(name, value);
  } catch (const DescriptionError& e) {
    throw ValueProblem(e.what());
  }
}

const SteppedRows& Simulation::rows() const { return run_->rows(); }

}  // namespace nerola::host::python
