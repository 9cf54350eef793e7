// Regional sensitivity (Monte Carlo filtering; Hornberger and Spear 1981):
// the runs are split by a criterion into those that pass and those that do
// not (an output within its limit or beyond it; a run completed or failed),
// and each factor's values in the two groups are compared by the two-sample
// Kolmogorov-Smirnov test. A factor whose distributions differ drives the
// criterion; one whose do not can be fixed anywhere in its range as far as
// the criterion goes.
#ifndef NEROLA_HOST_STUDY_REGIONAL_SENSITIVITY_H
#define NEROLA_HOST_STUDY_REGIONAL_SENSITIVITY_H

#include <string>
#include <vector>

#include "host/description/study_file.h"
#include "host/study/design.h"
#include "host/study/sensitivity_indices.h"
#include "host/study/statistics.h"

namespace nerola::host::study {

struct RegionalCriterion {
  std::string name;              // "failure", or the output's name
  int output = -1;               // the output whose limit it is; -1: failure
  int passing = 0, failing = 0;  // runs on either side
  std::vector<KolmogorovSmirnov> factors;
  std::vector<int> ranking;  // factors by decreasing D
};

// One criterion for failure (completed runs against failed, crashed or timed
// out ones) and one per output with a limit (completed runs within it
// against those beyond); a criterion with an empty side has no statistics.
std::vector<RegionalCriterion> RegionalSensitivity(const StudyFile& study, const Design& design,
                                                   const Outcomes& outcomes);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_REGIONAL_SENSITIVITY_H
