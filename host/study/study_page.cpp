#include "host/study/study_page.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

#include "host/study/study_page_assets.h"

namespace nerola::host::study {
namespace {

constexpr std::string_view kStyleSlot = "@@NEROLA_STYLE@@";
constexpr std::string_view kDataSlot = "@@NEROLA_DATA@@";
constexpr std::string_view kLibrarySlot = "@@NEROLA_PLOT_LIBRARY@@";
constexpr std::string_view kScriptSlot = "@@NEROLA_SCRIPT@@";

// Text inside a <script> or <style> element must not close it early: "</"
// becomes "<\/", which means the same in JavaScript strings and JSON.
std::string ForElement(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
      out += "<\\/";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Fill(std::string& page, std::string_view slot, const std::string& content) {
  const size_t at = page.find(slot);
  if (at == std::string::npos) throw std::logic_error("study page has no " + std::string(slot));
  page.replace(at, slot.size(), content);
}

}  // namespace

std::string RenderStudyPage(const nlohmann::json& study) {
  std::string page(page_assets::PageTemplate);
  // From the last slot to the first: each search meets its slot before any
  // inlined text.
  Fill(page, kScriptSlot, ForElement(page_assets::PageScript));
  Fill(page, kLibrarySlot, ForElement(page_assets::UplotScript));
  Fill(page, kDataSlot, ForElement(study.dump()));
  Fill(page, kStyleSlot,
       ForElement(std::string(page_assets::UplotStyle) + "\n" +
                  std::string(page_assets::PageStyle)));
  return page;
}

void WriteStudyPage(const std::filesystem::path& file, const nlohmann::json& study) {
  const std::filesystem::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary);
    out << RenderStudyPage(study);
    if (!out) throw std::runtime_error(file.string() + ": cannot be written");
  }
  std::filesystem::rename(temporary, file);
}

}  // namespace nerola::host::study
