// The messages of a study under mpirun, as a table of plain functions: the
// only place that calls MPI is the module nerola_mpi (mpi/), which `nerola`
// opens at run time when mpirun started it, so the program itself starts
// without loading MPI. Rank 0 receives results (bytes) and sends sample
// numbers; the other ranks send results and receive sample numbers.
#ifndef NEROLA_HOST_STUDY_MPI_TRANSPORT_H
#define NEROLA_HOST_STUDY_MPI_TRANSPORT_H

#include <cstdint>

namespace nerola::host::study {

// Changed whenever the table changes, so a module of another build is refused.
inline constexpr std::int32_t kMpiTransportVersion = 1;
// The module's file name, beside the program, without the platform's suffix.
inline constexpr char kMpiModuleName[] = "nerola_mpi";
// Its one export: returns the table.
inline constexpr char kMpiTransportSymbol[] = "NerolaMpiTransport";

struct MpiTransport {
  std::int32_t version;
  // MPI_Init, then this process's rank and the job's size.
  void (*init)(int* rank, int* size);
  void (*finalize)();
  void (*abort)(int status);
  // Rank 0: whether a result is waiting; if so, from which rank and how many
  // bytes it has.
  int (*probe_result)(int* source, int* bytes);
  void (*receive_result)(int source, char* data, int bytes);
  void (*send_work)(int rank, std::int64_t sample);
  // The other ranks.
  void (*send_result)(const char* data, int bytes);
  std::int64_t (*receive_work)();
};

using GetMpiTransport = const MpiTransport* (*)();

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_MPI_TRANSPORT_H
