/*
 * Renders the fit's JSON into an HTML page under a temporary name, then renames it into place.
 */
#include "host/fit/fit_page.h"

#include <fstream>
#include <stdexcept>

#include "host/fit/fit_page_assets.h"
#include "host/outputs/html_page.h"
#include "host/outputs/report_embedded.h"

namespace nerola::host::fit {

void WriteFitPage(const std::filesystem::path& file, const nlohmann::json& fit) {
  // In the target's own folder, so the rename need not cross file systems: fit.html.part becomes
  // fit.html.
  const std::filesystem::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary);
    // uPlot and the table and plot cards are the report's.
    WriteHtmlPage(out,
                  {.title = "Parameter fit",
                   .data_id = "fit-data",
                   .body = page_assets::PageBody,
                   .style = page_assets::PageStyle,
                   .script = page_assets::PageScript,
                   .shared_style = report_assets::TablesPlotsStyle},
                  fit.dump());
    // Closing flushes the buffer, so the check below also sees a write that fails only here, or a
    // failed open.
    out.close();
    if (!out) throw std::runtime_error(file.string() + ": cannot be written");
  }
  // Replaces an earlier page, which a failed write leaves untouched.
  std::filesystem::rename(temporary, file);
}

}  // namespace nerola::host::fit
