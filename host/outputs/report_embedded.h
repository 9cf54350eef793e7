// Files that the HTML report inlines, embedded into the host at build time
// (cmake/embed_files.cmake writes their definitions).
#ifndef NEROLA_HOST_REPORT_EMBEDDED_H
#define NEROLA_HOST_REPORT_EMBEDDED_H

#include <string_view>

namespace nerola::host::report_assets {

extern const std::string_view UplotScript;  // uPlot.iife.min.js (third_party/uplot)
extern const std::string_view UplotStyle;   // uPlot.min.css
// Shared by every page (html_page.cpp puts them first).
extern const std::string_view CommonStyle;   // report_assets/page_common.css
extern const std::string_view CommonScript;  // report_assets/page_common.js
// The table and plot cards of the study and the fit page.
extern const std::string_view TablesPlotsStyle;  // report_assets/tables_plots.css
extern const std::string_view PageBody;          // report_assets/page_body.html
extern const std::string_view PageStyle;         // report_assets/page.css
extern const std::string_view PageScript;        // report_assets/page.js
// The page of `nerola compare`.
extern const std::string_view CompareBody;    // report_assets/compare_body.html
extern const std::string_view CompareStyle;   // report_assets/compare.css
extern const std::string_view CompareScript;  // report_assets/compare.js

}  // namespace nerola::host::report_assets

#endif  // NEROLA_HOST_REPORT_EMBEDDED_H
