// Measurements made from the plant itself, to try a fit where the answer is
// known: every measured quantity of a fit file simulated at the parameters'
// `synthetic` values (else their starts) at every output row of the Dynamic
// run, with normal noise of the series' stated standard deviation (its
// relative part taken of the simulated value) drawn from a seed alone.
#ifndef NEROLA_HOST_FIT_SYNTHETIC_H
#define NEROLA_HOST_FIT_SYNTHETIC_H

#include <cstdint>
#include <map>
#include <string>

#include "host/fit/fit_file.h"
#include "host/fit/fit_plant.h"

namespace nerola::host::fit {

// The text of every measurement file the fit names, by path; throws
// DescriptionError for a bad description, std::runtime_error when the run
// fails.
std::map<std::string, std::string> SyntheticMeasurements(const FitFile& fit, const DynamicRun& run,
                                                         std::uint64_t seed);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_SYNTHETIC_H
