// A whole study: the samples drawn, every one checked before any run, the
// runs spread over the workers (or the ranks of an MPI job) with study.csv
// written as they finish, then study.json and study.html.
#ifndef NEROLA_HOST_STUDY_STUDY_H
#define NEROLA_HOST_STUDY_STUDY_H

#include <filesystem>
#include <iosfwd>

#include "host/description/study_file.h"
#include "host/study/scheduler.h"
#include "host/study/study_model.h"

namespace nerola::host::study {

inline constexpr char kStudyJsonName[] = "study.json";
inline constexpr char kStudyPageName[] = "study.html";

struct StudyOptions {
  int workers = 0;  // 0: one per core
  std::filesystem::path out_dir = "out";
  bool resume = false;  // continue from out_dir/study.csv
  bool quiet = false;   // no progress bar, no closing table
};

// Exit status: 0 every sample has its row (failed runs among them, as the
// analysis says), 1 the study was stopped or a file could not be written,
// 2 a sample the description does not accept or a study.csv that is not
// this study's (nothing written). `mpi` is the session when launched by
// mpirun; its ranks other than 0 only run samples.
int RunStudy(const StudyFile& study, StudyModel& model, const StudyOptions& options,
             std::ostream& out, std::ostream& err, MpiSession* mpi = nullptr);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_STUDY_H
