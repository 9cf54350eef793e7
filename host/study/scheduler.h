// Runs the samples of a study, each in isolation from the others: one loaded
// plant library serves one run at a time (its services and registries are
// shared by its instances and take no locks), so runs go to worker
// processes, locally or as the ranks of an MPI job. Either way the samples
// are handed out one at a time to whichever worker is free, so slow and fast
// runs balance themselves.
#ifndef NEROLA_HOST_STUDY_SCHEDULER_H
#define NEROLA_HOST_STUDY_SCHEDULER_H

#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/common/stop_request.h"
#include "host/study/design.h"
#include "host/study/study_model.h"

namespace nerola::host::study {

// Told of every finished sample, in the order they finish.
using OnResult = std::function<void(std::int64_t sample, const RunOutcome& outcome)>;

inline bool StopRequested() { return host::StopRequested() != 0; }

// Runs `pending` on `workers` forked worker processes. A worker that dies
// (a crash of the library, a signal) has its sample recorded as crashed and
// is replaced; one whose run takes longer than `max_run_seconds` (when
// given) is ended, its sample recorded as timeout, and replaced. Returns
// false when stopped before every sample finished.
bool RunOnLocalWorkers(StudyModel& model, const Design& design,
                       const std::vector<std::int64_t>& pending, int workers,
                       const OnResult& on_result,
                       std::optional<double> max_run_seconds = std::nullopt);

// One run in a child process of this one, ended (SIGKILL) when it takes
// longer than `max_run_seconds`: the outcome is then a timeout, and a
// crashed one when the child dies. For the ranks of an MPI job, which cannot
// be ended one by one.
RunOutcome RunBounded(StudyModel& model, std::span<const double> values, double max_run_seconds);

// MPI: the job is one study; rank 0 hands out the samples and writes the
// files, every other rank runs samples.
bool MpiLaunched();  // started by mpirun (its environment says so)
class MpiSession {
 public:
  // Opens the MPI module beside the program (LoadError naming the package
  // to install when it is missing) and calls MPI_Init.
  MpiSession();
  ~MpiSession();  // MPI_Finalize
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;
  int rank() const { return rank_; }
  int size() const { return size_; }
  // Ends every rank at once (after a stop, when workers are still busy).
  [[noreturn]] void Abort(int status);

 private:
  struct Module;
  std::unique_ptr<Module> module_;
  int rank_ = 0, size_ = 1;
};

// Rank 0: runs `pending` on the other ranks; with no pending sample it only
// tells them to finish. Returns false when stopped.
bool RunOnMpiRanks(const Design& design, const std::vector<std::int64_t>& pending,
                   const OnResult& on_result);
// The other ranks: run what rank 0 hands out until it says finish, each run
// bounded by `max_run_seconds` when given.
void ServeMpiRank(StudyModel& model, const Design& design,
                  std::optional<double> max_run_seconds = std::nullopt);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_SCHEDULER_H
