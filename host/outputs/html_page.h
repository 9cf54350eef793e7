// A self-contained HTML page (the run report, the study page): a template
// with four slots, filled with the page's style (after uPlot's and the
// shared report_assets/page_common.css), its data as JSON, the uPlot
// library and the page's script (after the shared helpers of
// report_assets/page_common.js), so the page works offline and needs no
// file beside it.
#ifndef NEROLA_HOST_OUTPUTS_HTML_PAGE_H
#define NEROLA_HOST_OUTPUTS_HTML_PAGE_H

#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace nerola::host {

struct PageAssets {
  std::string_view page_template;  // with @@NEROLA_STYLE@@, @@NEROLA_DATA@@,
                                   // @@NEROLA_PLOT_LIBRARY@@, @@NEROLA_SCRIPT@@ in this order
  std::string_view style;
  std::string_view script;
};

// Writes the page piece by piece, so it is never held whole in memory.
// Throws std::logic_error for a template without its slots in order.
void WriteHtmlPage(std::ostream& out, const PageAssets& assets, std::string_view data_json);

// The same page as the pieces of its text in order, the data given in pieces
// too (a large table as it is kept), for a writer of many pieces at once: no
// piece is copied. They point into the assets, the data and static text.
std::vector<std::string_view> HtmlPagePieces(const PageAssets& assets,
                                             std::span<const std::string_view> data_json);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_HTML_PAGE_H
