#include "host/study/study.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <ostream>
#include <thread>

#include "host/common/number_format.h"
#include "host/common/replace_file.h"
#include "host/study/analysis.h"
#include "host/study/study_csv.h"
#include "host/study/study_page.h"

namespace nerola::host::study {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Enough to see what is wrong; the rest are alike.
constexpr size_t kMaxReportedSamples = 5;
constexpr int kJsonIndent = 1;

int DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

// Every sample is checked before any run, on every core (each check reads
// a whole description). Returns the problems of the first bad samples.
std::vector<std::string> CheckSamples(const StudyModel& model, const Design& design) {
  const size_t n = design.values.size();
  std::vector<std::optional<std::string>> problems(n);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s = next++; s < n && !StopRequested(); s = next++)
      problems[s] = model.Check(design.values[s]);
  };
  std::vector<std::thread> threads;
  const size_t count = std::min<size_t>(DefaultWorkers(), std::max<size_t>(n / 8, 1));
  for (size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  std::vector<std::string> out;
  size_t bad = 0;
  for (size_t s = 0; s < n; ++s) {
    if (!problems[s]) continue;
    if (++bad <= kMaxReportedSamples)
      out.push_back("sample " + std::to_string(s) + ": " + *problems[s]);
  }
  if (bad > kMaxReportedSamples) {
    out.push_back("... and " + std::to_string(bad - kMaxReportedSamples) + " more samples");
  }
  return out;
}

std::string Duration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// One line on standard error, drawn only when it is a terminal.
class StudyProgress {
 public:
  StudyProgress(size_t total, size_t done, bool enabled)
      : total_(total), done_(done), start_done_(done), enabled_(enabled), start_(Clock::now()) {}
  void Finished(RunStatus status) {
    ++done_;
    if (status != RunStatus::kOk) ++failed_;
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = elapsed > 0 ? static_cast<double>(done_ - start_done_) / elapsed : 0;
    const double eta = rate > 0 ? static_cast<double>(total_ - done_) / rate : 0;
    std::fprintf(stderr, "\rruns %zu/%zu, %zu failed, %.1f runs/s, ETA %s   ", done_, total_,
                 failed_, rate, Duration(eta).c_str());
    std::fflush(stderr);
  }
  ~StudyProgress() {
    if (enabled_ && done_ > start_done_) std::fputc('\n', stderr);
  }

 private:
  size_t total_, done_, start_done_, failed_ = 0;
  bool enabled_;
  Clock::time_point start_;
};

void WriteJson(const fs::path& file, const nlohmann::json& json) {
  ReplaceFile(file, json.dump(kJsonIndent) + '\n');
}

nlohmann::json StudyFileJson(const StudyFile& study, const StudyModel& model) {
  nlohmann::json factors = nlohmann::json::array();
  auto finite = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  for (const Factor& f : study.factors) {
    nlohmann::json j = {{"name", f.name},       {"unit", model.FactorUnit(factors.size())},
                        {"targets", f.targets}, {"distribution", DistributionName(f.distribution)},
                        {"min", finite(f.min)}, {"max", finite(f.max)}};
    if (f.distribution == Distribution::kNormal || f.distribution == Distribution::kLogNormal) {
      j["mean"] = f.mean;
      j["sd"] = f.sd;
    }
    if (f.distribution == Distribution::kTriangular) j["mode"] = f.mode;
    if (!f.levels.empty()) j["levels"] = f.levels;
    factors.push_back(j);
  }
  nlohmann::json outputs = nlohmann::json::array();
  for (const Output& o : study.outputs) {
    nlohmann::json j = {
        {"name", o.name}, {"label", o.label}, {"unit", model.OutputUnit(outputs.size())}};
    if (o.max) j["max"] = *o.max;
    if (o.min) j["min"] = *o.min;
    outputs.push_back(j);
  }
  return {{"file", study.file},
          {"description", model.description_name()},
          {"method", MethodName(study.method)},
          {"experiments", study.experiments},
          {"seed", study.seed},
          {"samples", study.samples},
          {"factors", factors},
          {"outputs", outputs}};
}

// What the runs of a study took: whether every pending sample ran (no stop),
// how many ran and their own seconds summed.
struct RunTotals {
  bool finished = false;
  size_t runs = 0;
  double run_seconds = 0;
};

// Runs the pending samples on the MPI ranks, on this rank alone (a job of
// one rank) or on local workers, each outcome appended to the study's CSV
// as it comes and kept in `outcomes`. Throws when the CSV cannot be written.
RunTotals RunPendingSamples(const StudyFile& study, StudyModel& model, const StudyOptions& options,
                            const Design& design, const std::vector<std::int64_t>& pending,
                            int workers, MpiSession* mpi, Outcomes& outcomes) {
  const size_t n = design.values.size();
  const size_t m = study.outputs.size();
  RunTotals totals;
  fs::create_directories(options.out_dir);
  StudyCsvWriter writer(options.out_dir / kStudyCsvName, study, options.resume);
  // A stop at the next chance on SIGINT and SIGTERM; a worker that dies
  // makes its pipe fail rather than end the study.
  const host::StopOnSignals stop(host::BrokenPipe::kFailsWrite);
  StudyProgress progress(n, n - pending.size(), !options.quiet && isatty(STDERR_FILENO));
  const OnResult record = [&](std::int64_t sample, const RunOutcome& outcome) {
    RunOutcome o = outcome;
    o.outputs.resize(m, std::numeric_limits<double>::quiet_NaN());
    writer.Append(sample, design.values[sample], o);
    totals.run_seconds += o.seconds;
    ++totals.runs;
    progress.Finished(o.status);
    outcomes[sample] = std::move(o);
  };
  if (mpi != nullptr && mpi->size() > 1) {
    totals.finished = RunOnMpiRanks(design, pending, record);
  } else if (mpi != nullptr) {
    // A job of one rank runs its samples itself.
    for (std::int64_t s : pending) {
      if (StopRequested()) break;
      record(s, study.max_run_seconds ? RunBounded(model, design.values[s], *study.max_run_seconds)
                                      : model.Run(design.values[s]));
    }
    totals.finished = !StopRequested();
  } else {
    totals.finished =
        RunOnLocalWorkers(model, design, pending, workers, record, study.max_run_seconds);
  }
  return totals;
}

// study.json's timing: the wall time, the runs and what the study took
// beyond them.
nlohmann::json TimingJson(double wall, const RunTotals& totals, int workers, bool resumed) {
  return {
      {"wall_seconds", wall},
      {"runs", totals.runs},
      {"workers", workers},
      {"runs_per_second", wall > 0 ? totals.runs / wall : 0.0},
      {"run_seconds", totals.run_seconds},
      // What the study itself took beyond its runs, over the workers' time.
      {"overhead_fraction",
       wall > 0 && workers > 0 ? std::max(0.0, 1 - totals.run_seconds / (wall * workers)) : 0.0},
      {"resumed", resumed},
      {"stopped", !totals.finished}};
}

// The study's two lines for the terminal: its runs by status with their
// rate, and where the results are.
void PrintStudyLines(std::ostream& out, const StudyFile& study, const StudyOptions& options,
                     const nlohmann::json& json, size_t samples) {
  const auto& r = json["runs"];
  const auto& t = json["timing"];
  const double wall = t["wall_seconds"].get<double>();
  const size_t runs = t["runs"].get<size_t>();
  out << MethodName(study.method) << " study: " << r["finished"].get<int>() << " of " << samples
      << " samples (" << r["ok"].get<int>() << " ok, " << r["failed"].get<int>() << " failed, "
      << r["crashed"].get<int>() << " crashed, " << r["timeout"].get<int>() << " timeout); " << runs
      << " runs in " << FormatSignificant(wall, 3) << " s on " << t["workers"].get<int>()
      << " workers (" << FormatSignificant(wall > 0 ? runs / wall : 0.0, 3) << " runs/s)\n"
      << "results in " << options.out_dir.string() << "/ (" << kStudyCsvName << ", "
      << kStudyJsonName << ", " << kStudyPageName << ")\n";
}

}  // namespace

int RunStudy(const StudyFile& study, StudyModel& model, const StudyOptions& options,
             std::ostream& out, std::ostream& err, MpiSession* mpi) {
  const Design design = MakeDesign(study);
  if (mpi != nullptr && mpi->rank() != 0) {
    ServeMpiRank(model, design, study.max_run_seconds);
    return 0;
  }
  for (const std::string& warning : study.warnings) err << "nerola: warning: " << warning << '\n';
  const auto start = Clock::now();
  const size_t n = design.values.size();
  auto tell_ranks_to_finish = [&] {
    if (mpi != nullptr) RunOnMpiRanks(design, {}, [](std::int64_t, const RunOutcome&) {});
  };
  std::vector<std::string> problems;
  {
    // The check of many samples takes a while: Ctrl-C stops it (and the
    // host's handler, not the caller's, sees it: a Python caller's would
    // wait for the check's end).
    const host::StopOnSignals stop_checking;
    problems = CheckSamples(model, design);
    if (StopRequested()) {
      err << "nerola: study stopped while its samples were checked; nothing was run\n";
      tell_ranks_to_finish();
      return 1;
    }
  }
  if (!problems.empty()) {
    for (const std::string& p : problems) err << "nerola: " << p << '\n';
    tell_ranks_to_finish();
    return 2;
  }

  const fs::path csv = options.out_dir / kStudyCsvName;
  Outcomes outcomes(n);
  try {
    if (options.resume) {
      for (auto& [sample, outcome] : ReadStudyCsv(csv, study, design)) outcomes[sample] = outcome;
    }
  } catch (const DescriptionError& e) {
    err << "nerola: " << e.what() << '\n';
    tell_ranks_to_finish();
    return 2;
  }
  std::vector<std::int64_t> pending;
  for (size_t s = 0; s < n; ++s) {
    if (!outcomes[s]) pending.push_back(static_cast<std::int64_t>(s));
  }
  const int workers = mpi != nullptr        ? mpi->size() - 1
                      : options.workers > 0 ? options.workers
                                            : DefaultWorkers();

  RunTotals totals;
  try {
    totals = RunPendingSamples(study, model, options, design, pending, workers, mpi, outcomes);
  } catch (const std::exception& e) {
    err << "nerola: " << e.what() << '\n';
    if (mpi != nullptr) mpi->Abort(1);
    return 1;
  }
  const bool finished = totals.finished;

  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  nlohmann::json json = StudyFileJson(study, model);
  json.update(AnalyseStudy(study, design, outcomes));
  json["timing"] = TimingJson(wall, totals, workers, options.resume);
  try {
    WriteJson(options.out_dir / kStudyJsonName, json);
    WriteStudyPage(options.out_dir / kStudyPageName, json);
  } catch (const std::exception& e) {
    err << "nerola: " << e.what() << '\n';
    if (mpi != nullptr && !finished) mpi->Abort(1);
    return 1;
  }
  const auto& r = json["runs"];
  if (!options.quiet) PrintStudyLines(out, study, options, json, n);
  if (!finished) {
    err << "nerola: study stopped; " << r["finished"].get<int>() << " of " << n
        << " samples are in " << csv.string() << " (--resume continues)\n";
    if (mpi != nullptr) mpi->Abort(1);
    return 1;
  }
  return 0;
}

}  // namespace nerola::host::study
