#include "host/study/study_page.h"

#include <sstream>
#include <string_view>

#include "host/common/replace_file.h"
#include "host/outputs/html_page.h"
#include "host/outputs/report_embedded.h"
#include "host/study/study_page_assets.h"

namespace nerola::host::study {
namespace {

// The study page's own body, style and script; uPlot and the table and plot
// cards are the report's.
PageAssets StudyPage() {
  return {.title = "Plant study",
          .data_id = "study-data",
          .body = page_assets::PageBody,
          .style = page_assets::PageStyle,
          .script = page_assets::PageScript,
          .shared_style = report_assets::TablesPlotsStyle};
}

}  // namespace

void WriteStudyPage(const std::filesystem::path& file, const nlohmann::json& study) {
  std::ostringstream page;
  WriteHtmlPage(page, StudyPage(), study.dump());
  ReplaceFile(file, page.view());
}

}  // namespace nerola::host::study
