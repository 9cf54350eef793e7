#include "host/python/plant_run.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/app/run_plan.h"
#include "host/loading/plant_instance.h"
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

// A folder of its own for the result tables of one run, removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "nerola-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder");
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs in one process take turns: a loaded plant library serves one run at a
// time. The libraries stay loaded between runs, one per folder.
std::mutex& RunTurn() {
  static std::mutex turn;
  return turn;
}

const ModelLibraryHandle& LoadedLibrary(const fs::path& lib_dir) {
  static std::map<fs::path, std::unique_ptr<ModelLibraryHandle>> loaded;
  std::unique_ptr<ModelLibraryHandle>& library = loaded[lib_dir];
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
  const ModelLibraryHandle& library = LoadedLibrary(plan.lib_dir);
  library.SetDataFolder(plan.data_folder);
  try {
    Preflight(library, plan, log);
  } catch (const DescriptionError& e) {
    throw DescriptionError(plan.description.file + ": " + e.what());
  }

  const ScratchFolder scratch;
  plan.out_dir = scratch.path();
  TableRows tables(plan.description.output.variables);
  RunOptions options;
  options.quiet = !request.progress;
  options.observers = {&tables};
  const std::vector<ExperimentOutputs> experiments =
      RunPlannedExperiments(plan, library, options, log);

  RunResult result;
  result.summary = SummaryJson(plan.description_name, experiments);
  result.complete = !experiments.empty();
  for (const ExperimentOutputs& o : experiments) {
    result.complete = result.complete && o.result.complete;
    if (!result.message.empty()) result.message += '\n';
    result.message += std::string(ExperimentKey(o.result.kind)) + ": " + o.result.message;
    const std::string file = CsvFileName(o.result.kind);
    if (fs::exists(scratch.path() / file)) {
      result.csv_files[file] = ReadBytes(scratch.path() / file);
    }
  }
  result.tables = tables.Take();
  return result;
}

std::optional<std::string> RunResult::Write(const fs::path& dir) const {
  fs::create_directories(dir);
  RemoveOldResults(dir);
  for (const auto& [file, bytes] : csv_files) {
    std::ofstream out(dir / file, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error((dir / file).string() + ": cannot write");
  }
  WriteSummary(dir / kSummaryFileName, summary);
  try {
    WriteReport(dir);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

StudyOutcome RunStudyFile(const StudyCommandOptions& options, bool progress) {
  const std::lock_guard<std::mutex> turn(RunTurn());
  StudyCommandOptions study = options;
  study.quiet = !progress;
  std::ostringstream messages;
  std::ostream null_stream(nullptr);
  StudyOutcome outcome;
  outcome.status = CommandStudy(study, progress ? std::cerr : null_stream, messages);
  outcome.messages = messages.str();
  return outcome;
}

StudyOutcome RunFitFile(const FitCommandOptions& options, bool progress) {
  const std::lock_guard<std::mutex> turn(RunTurn());
  FitCommandOptions fit = options;
  fit.quiet = !progress;
  std::ostringstream messages;
  std::ostream null_stream(nullptr);
  StudyOutcome outcome;
  outcome.status = CommandFit(fit, progress ? std::cerr : null_stream, messages);
  outcome.messages = messages.str();
  return outcome;
}

}  // namespace nerola::host::python
