// The MPI side of the scheduler: rank 0 coordinates, the others run. Each
// worker rank first says it is ready, then gets one sample at a time and
// answers with its outcome; rank 0 answers every message with the next
// sample or with "finish". The messages go through the MPI module, opened
// here when a session begins.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/loading/dynamic_library.h"
#include "host/loading/loader.h"
#include "host/study/mpi_transport.h"
#include "host/study/scheduler.h"

namespace nerola::host::study {
namespace {

constexpr std::int64_t kFinish = -1;
// Rank 0 waits for messages without spinning a core away from the runs.
constexpr auto kIdleWait = std::chrono::milliseconds(1);
// What provides the module and the library it needs, for the message when
// either is missing.
constexpr char kMpiDevelopmentPackage[] = "libopenmpi-dev";

// The session's table and the job's size; set while a session lives.
const MpiTransport* transport = nullptr;
int job_size = 1;

std::filesystem::path ModulePath() {
  return ExecutableDirectory() / (std::string(kMpiModuleName) + kSharedLibrarySuffix);
}

DynamicLibrary OpenModule() {
  const std::filesystem::path path = ModulePath();
  if (!std::filesystem::exists(path)) {
    throw LoadError("started by mpirun, but the MPI module " + path.string() +
                    " is missing: it is built where MPI's development files are installed "
                    "(Debian package " +
                    kMpiDevelopmentPackage +
                    "); install them, configure and build again, or run the study without "
                    "mpirun on local workers (--workers)");
  }
  try {
    return DynamicLibrary(path);
  } catch (const LoadError& e) {
    throw LoadError(std::string(e.what()) +
                    " (the MPI module needs the MPI library: Debian package " +
                    kMpiDevelopmentPackage + ")");
  }
}

}  // namespace

bool MpiLaunched() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

struct MpiSession::Module {
  DynamicLibrary library;
};

MpiSession::MpiSession() : module_(new Module{OpenModule()}) {
  const auto get = module_->library.Get<GetMpiTransport>(kMpiTransportSymbol);
  const MpiTransport* table = get();
  if (table == nullptr || table->version != kMpiTransportVersion) {
    throw LoadError(module_->library.path().string() +
                    ": an MPI module of another build (its table does not match the program's)");
  }
  transport = table;
  transport->init(&rank_, &size_);
  job_size = size_;
}

MpiSession::~MpiSession() {
  transport->finalize();
  transport = nullptr;
  job_size = 1;
}

void MpiSession::Abort(int status) {
  transport->abort(status);
  std::exit(status);
}

bool RunOnMpiRanks(const Design& /*design*/, const std::vector<std::int64_t>& pending,
                   const OnResult& on_result) {
  size_t next = 0;
  int active = job_size - 1;  // ranks not yet told to finish
  while (active > 0) {
    int source = 0, count = 0;
    if (!transport->probe_result(&source, &count)) {
      if (StopRequested()) return false;
      std::this_thread::sleep_for(kIdleWait);
      continue;
    }
    std::string bytes(static_cast<size_t>(count), '\0');
    transport->receive_result(source, bytes.data(), count);
    if (!bytes.empty()) {
      RunOutcome outcome;
      const std::int64_t sample = DecodeOutcome(bytes, outcome);
      on_result(sample, outcome);
    }
    std::int64_t work = kFinish;
    if (next < pending.size() && !StopRequested()) work = pending[next++];
    transport->send_work(source, work);
    if (work == kFinish) --active;
  }
  return next == pending.size() && !StopRequested();
}

void ServeMpiRank(StudyModel& model, const Design& design, std::optional<double> max_run_seconds) {
  std::string bytes;  // empty: ready for the first sample
  while (true) {
    transport->send_result(bytes.data(), static_cast<int>(bytes.size()));
    const std::int64_t sample = transport->receive_work();
    if (sample == kFinish) return;
    bytes = EncodeOutcome(sample, max_run_seconds
                                      ? RunBounded(model, design.values[sample], *max_run_seconds)
                                      : model.Run(design.values[sample]));
  }
}

}  // namespace nerola::host::study
