// The module that carries a study's messages between MPI ranks: MPI behind
// the table of mpi_transport.h, and nothing else.
#include "host/study/mpi_transport.h"

#include <mpi.h>

namespace nerola::host::study {
namespace {

constexpr int kWorkTag = 1;
constexpr int kResultTag = 2;
constexpr int kCoordinator = 0;

void Init(int* rank, int* size) {
  MPI_Init(nullptr, nullptr);
  MPI_Comm_rank(MPI_COMM_WORLD, rank);
  MPI_Comm_size(MPI_COMM_WORLD, size);
}

void Finalize() { MPI_Finalize(); }

void Abort(int status) { MPI_Abort(MPI_COMM_WORLD, status); }

// Only looks: the message stays queued until ReceiveResult takes it, and when this returns 0
// neither output is written. A count of 0 bytes is still a message, the one a worker sends to say
// it is ready.
int ProbeResult(int* source, int* bytes) {
  int flag = 0;
  MPI_Status status;
  MPI_Iprobe(MPI_ANY_SOURCE, kResultTag, MPI_COMM_WORLD, &flag, &status);
  if (flag) {
    *source = status.MPI_SOURCE;
    MPI_Get_count(&status, MPI_BYTE, bytes);
  }
  return flag;
}

// Takes the source and size that ProbeResult gave, so the buffer fits the message it matches.
void ReceiveResult(int source, char* data, int bytes) {
  MPI_Recv(data, bytes, MPI_BYTE, source, kResultTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

void SendWork(int rank, std::int64_t sample) {
  MPI_Send(&sample, 1, MPI_INT64_T, rank, kWorkTag, MPI_COMM_WORLD);
}

void SendResult(const char* data, int bytes) {
  MPI_Send(data, bytes, MPI_BYTE, kCoordinator, kResultTag, MPI_COMM_WORLD);
}

// Blocks until rank 0 answers, so each SendResult must be followed by one ReceiveWork.
std::int64_t ReceiveWork() {
  std::int64_t sample = 0;
  MPI_Recv(&sample, 1, MPI_INT64_T, kCoordinator, kWorkTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return sample;
}

// Filled by position, in the field order of MpiTransport.
constexpr MpiTransport kTransport{kMpiTransportVersion, Init,          Finalize, Abort,
                                  ProbeResult,          ReceiveResult, SendWork, SendResult,
                                  ReceiveWork};

}  // namespace
}  // namespace nerola::host::study

// C linkage keeps the name unmangled, so that the lookup by kMpiTransportSymbol finds it.
extern "C" __attribute__((visibility("default"))) const nerola::host::study::MpiTransport*
NerolaMpiTransport() {
  return &nerola::host::study::kTransport;
}
