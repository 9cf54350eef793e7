#include "host/study/study_page.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

#include "host/outputs/html_page.h"
#include "host/study/study_page_assets.h"

namespace nerola::host::study {
namespace {

// The study page's own template, style and script; uPlot is the report's.
PageAssets StudyPage() {
  return {page_assets::PageTemplate, page_assets::PageStyle, page_assets::PageScript};
}

}  // namespace

void WriteStudyPage(const std::filesystem::path& file, const nlohmann::json& study) {
  const std::filesystem::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary);
    WriteHtmlPage(out, StudyPage(), study.dump());
    out.close();
    if (!out) throw std::runtime_error(file.string() + ": cannot be written");
  }
  std::filesystem::rename(temporary, file);
}

}  // namespace nerola::host::study
