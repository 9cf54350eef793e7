// The study page's own files, embedded at build time (uPlot is the report's)
// (cmake/embed_files.cmake writes their definitions).
#ifndef NEROLA_HOST_STUDY_STUDY_PAGE_ASSETS_H
#define NEROLA_HOST_STUDY_STUDY_PAGE_ASSETS_H

#include <string_view>

namespace nerola::host::study::page_assets {

extern const std::string_view PageBody;    // page_assets/page_body.html
extern const std::string_view PageStyle;   // page_assets/page.css
extern const std::string_view PageScript;  // page_assets/page.js

}  // namespace nerola::host::study::page_assets

#endif  // NEROLA_HOST_STUDY_STUDY_PAGE_ASSETS_H
