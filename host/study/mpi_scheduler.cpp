// The MPI side of the scheduler: rank 0 coordinates, the others run. Each
// worker rank first says it is ready, then gets one sample at a time and
// answers with its outcome; rank 0 answers every message with the next
// sample or with "finish".
#include <mpi.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/study/scheduler.h"

namespace nerola::host::study {
namespace {

constexpr int kWorkTag = 1;
constexpr int kResultTag = 2;
constexpr std::int64_t kFinish = -1;
// Rank 0 waits for messages without spinning a core away from the runs.
constexpr auto kIdleWait = std::chrono::milliseconds(1);

}  // namespace

bool MpiLaunched() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

MpiSession::MpiSession() {
  MPI_Init(nullptr, nullptr);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

MpiSession::~MpiSession() { MPI_Finalize(); }

void MpiSession::Abort(int status) {
  MPI_Abort(MPI_COMM_WORLD, status);
  std::exit(status);
}

bool RunOnMpiRanks(const Design& /*design*/, const std::vector<std::int64_t>& pending,
                   const OnResult& on_result) {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  size_t next = 0;
  int active = size - 1;  // ranks not yet told to finish
  while (active > 0) {
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, kResultTag, MPI_COMM_WORLD, &flag, &status);
    if (!flag) {
      if (StopRequested()) return false;
      std::this_thread::sleep_for(kIdleWait);
      continue;
    }
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::string bytes(static_cast<size_t>(count), '\0');
    MPI_Recv(bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, kResultTag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    if (!bytes.empty()) {
      RunOutcome outcome;
      const std::int64_t sample = DecodeOutcome(bytes, outcome);
      on_result(sample, outcome);
    }
    std::int64_t work = kFinish;
    if (next < pending.size() && !StopRequested()) work = pending[next++];
    MPI_Send(&work, 1, MPI_INT64_T, status.MPI_SOURCE, kWorkTag, MPI_COMM_WORLD);
    if (work == kFinish) --active;
  }
  return next == pending.size() && !StopRequested();
}

void ServeMpiRank(StudyModel& model, const Design& design, std::optional<double> max_run_seconds) {
  std::string bytes;  // empty: ready for the first sample
  while (true) {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, kResultTag, MPI_COMM_WORLD);
    std::int64_t sample = kFinish;
    MPI_Recv(&sample, 1, MPI_INT64_T, 0, kWorkTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    if (sample == kFinish) return;
    bytes = EncodeOutcome(sample, max_run_seconds
                                      ? RunBounded(model, design.values[sample], *max_run_seconds)
                                      : model.Run(design.values[sample]));
  }
}

}  // namespace nerola::host::study
