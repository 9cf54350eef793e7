// study.csv: one row per finished run (sample index, factor values,
// outputs, status, message, run time), in the order the runs finish. Each
// row is written whole and handed to the system at once, so a study that is
// stopped, killed or loses its machine keeps every row it finished, and a
// resumed study reads them back and runs only the samples that have none.
#ifndef NEROLA_HOST_STUDY_STUDY_CSV_H
#define NEROLA_HOST_STUDY_STUDY_CSV_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/description/study_file.h"
#include "host/study/design.h"
#include "host/study/study_model.h"

namespace nerola::host::study {

inline constexpr char kStudyCsvName[] = "study.csv";

// The header line of a study's CSV, without the line end.
std::string StudyCsvHeader(const StudyFile& study);

// The rows of an earlier study.csv, by sample. The header must be the
// study's and every row's factor values the design's for its sample;
// otherwise throws DescriptionError naming the line. A last line without
// its line end (the study was killed while writing it) is dropped.
std::map<std::int64_t, RunOutcome> ReadStudyCsv(const std::filesystem::path& file,
                                                const StudyFile& study, const Design& design);

class StudyCsvWriter {
 public:
  // Starts `file` afresh with its header, or, when `resume`, appends to it
  // (cutting off a partial last line). Throws std::runtime_error.
  StudyCsvWriter(const std::filesystem::path& file, const StudyFile& study, bool resume);
  ~StudyCsvWriter();
  StudyCsvWriter(const StudyCsvWriter&) = delete;
  StudyCsvWriter& operator=(const StudyCsvWriter&) = delete;

  void Append(std::int64_t sample, const std::vector<double>& values, const RunOutcome& outcome);

 private:
  void WriteAll(const std::string& text);
  std::filesystem::path file_;
  int fd_ = -1;
};

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_STUDY_CSV_H
