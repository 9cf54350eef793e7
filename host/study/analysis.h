// What a study's runs say, as study.json holds it: the samplers (design.h)
// lay out the runs, the estimators (statistics.h, sensitivity_indices.h,
// regional_sensitivity.h) compute from them, and this puts their results
// together for the page:
//   every method   the runs by status, the failures grouped by reason, the
//                  outputs' distribution (mean, spread, quantiles), how often
//                  each output exceeds its limit, Pearson and Spearman
//                  correlation of each output with each factor, regional
//                  sensitivity for failure and for each limit;
//   lhs            standardised regression and partial rank correlation
//                  coefficients;
//   morris         elementary effects, mu* with its interval;
//   sobol          first, total (and second) order indices with intervals,
//                  and their convergence over prefixes of the design.
// The random methods (lhs, sobol) sample the factors' distributions, so a
// fraction of runs estimates a probability (with its Clopper-Pearson
// interval); the points of a grid or of Morris trajectories are a design,
// and their fractions and quantiles describe the design alone ("basis").
// Failed runs are never dropped silently: they are counted, and a group the
// estimator needs whole is left out whole and counted too.
#ifndef NEROLA_HOST_STUDY_ANALYSIS_H
#define NEROLA_HOST_STUDY_ANALYSIS_H

#include <nlohmann/json.hpp>

#include "host/description/study_file.h"
#include "host/study/design.h"
#include "host/study/sensitivity_indices.h"

namespace nerola::host::study {

// Whether the method's points are random draws of the factors'
// distributions (a fraction of them estimates a probability).
bool SamplesDistributions(Method method);

// Everything above for the study as study.json holds it (without the run
// times, which the caller adds).
nlohmann::json AnalyseStudy(const StudyFile& study, const Design& design, const Outcomes& outcomes);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_ANALYSIS_H
