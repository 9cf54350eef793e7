// fit.html: one self-contained page (uPlot, style, script and the fit's data
// inlined; no network) that shows the estimates with their intervals and
// correlations, the identifiability at the start, each measured series
// against the simulation at the start and at the estimate, the residuals
// and their autocorrelation, and the objective's history.
#ifndef NEROLA_HOST_FIT_FIT_PAGE_H
#define NEROLA_HOST_FIT_FIT_PAGE_H

#include <filesystem>
#include <nlohmann/json.hpp>

namespace nerola::host::fit {

inline constexpr char kFitPageName[] = "fit.html";

// The page for a fit's JSON (what fit.json holds), written whole or not at
// all; throws std::runtime_error.
void WriteFitPage(const std::filesystem::path& file, const nlohmann::json& fit);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_FIT_PAGE_H
