// study.html: one self-contained page (uPlot, style, script and the study's
// data inlined; no network) that shows the factors and outputs, the
// outputs' histograms and distribution functions with their limits, each
// output against each factor, the Morris and Sobol indices, the failed
// samples and the study's wall time and runs per second.
#ifndef NEROLA_HOST_STUDY_STUDY_PAGE_H
#define NEROLA_HOST_STUDY_STUDY_PAGE_H

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace nerola::host::study {

// The page for a study's JSON (what study.json holds), written whole or not
// at all; throws std::runtime_error.
void WriteStudyPage(const std::filesystem::path& file, const nlohmann::json& study);

}  // namespace nerola::host::study

#endif  // NEROLA_HOST_STUDY_STUDY_PAGE_H
