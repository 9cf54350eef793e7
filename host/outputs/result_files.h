// The files a run leaves in its output folder, and that the report reads.
#ifndef NEROLA_HOST_OUTPUTS_RESULT_FILES_H
#define NEROLA_HOST_OUTPUTS_RESULT_FILES_H

#include <string>

#include "host/simulation/experiment.h"

namespace nerola::host {

inline constexpr char kSummaryFileName[] = "summary.json";
inline constexpr char kReportFileName[] = "report.html";

// "steady.csv", "dynamic.csv": one experiment's result table.
inline std::string CsvFileName(ExperimentKind kind) {
  return std::string(ExperimentKey(kind)) + ".csv";
}

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_RESULT_FILES_H
