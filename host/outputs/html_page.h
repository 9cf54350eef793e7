// A self-contained HTML page (the run report, the comparison, the study and
// the fit page): the document around the page's body, with its title, its
// style (after uPlot's, the shared report_assets/page_common.css and the
// page's shared_style), its data as JSON, the uPlot library and the page's
// script (after the shared helpers of report_assets/page_common.js), so the
// page works offline and needs no file beside it. The pages differ only in
// what PageAssets holds, so the document's frame is written here once.
#ifndef NEROLA_HOST_OUTPUTS_HTML_PAGE_H
#define NEROLA_HOST_OUTPUTS_HTML_PAGE_H

#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace nerola::host {

struct PageAssets {
  std::string_view title;    // the document's title (plain text, no markup)
  std::string_view data_id;  // the id of the element holding the data, which the script reads
  std::string_view body;     // the body's markup, before the data and the scripts
  std::string_view style;
  std::string_view script;
  // A style the page shares with others of its kind, before its own (the
  // study and the fit page: report_assets::TablesPlotsStyle); may be empty.
  std::string_view shared_style = {};
};

// Writes the page piece by piece, so it is never held whole in memory.
void WriteHtmlPage(std::ostream& out, const PageAssets& assets, std::string_view data_json);

// The same page as the pieces of its text in order, the data given in pieces
// too (a large table as it is kept), for a writer of many pieces at once: no
// piece is copied. They point into the assets, the data and static text.
std::vector<std::string_view> HtmlPagePieces(const PageAssets& assets,
                                             std::span<const std::string_view> data_json);

}  // namespace nerola::host

#endif  // NEROLA_HOST_OUTPUTS_HTML_PAGE_H
