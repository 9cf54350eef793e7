#include "host/outputs/html_page.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "host/outputs/report_embedded.h"

namespace nerola::host {
namespace {

constexpr std::string_view kStyleSlot = "@@NEROLA_STYLE@@";
constexpr std::string_view kDataSlot = "@@NEROLA_DATA@@";
constexpr std::string_view kLibrarySlot = "@@NEROLA_PLOT_LIBRARY@@";
constexpr std::string_view kScriptSlot = "@@NEROLA_SCRIPT@@";

// Text placed inside a <script> or <style> element must not close it early:
// "</" becomes "<\\/", which means the same in JavaScript strings and JSON
// and does not occur in our style sheets otherwise.
void WriteForElement(std::ostream& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", from)) {
    out << text.substr(from, at - from) << "<\\/";
    from = at + 2;
  }
  out << text.substr(from);
}

}  // namespace

void WriteHtmlPage(std::ostream& out, const PageAssets& assets, std::string_view data_json) {
  // uPlot's style and the shared styles and helpers come before the page's
  // own.
  std::string style = std::string(report_assets::UplotStyle) + "\n" +
                      std::string(report_assets::CommonStyle) + "\n";
  if (!assets.shared_style.empty()) style += std::string(assets.shared_style) + "\n";
  style += assets.style;
  const std::string script =
      std::string(report_assets::CommonScript) + "\n" + std::string(assets.script);
  const std::pair<std::string_view, std::string_view> slots[] = {
      {kStyleSlot, style},
      {kDataSlot, data_json},
      {kLibrarySlot, report_assets::UplotScript},
      {kScriptSlot, script},
  };
  const std::string_view page = assets.page_template;
  std::size_t from = 0;
  for (const auto& [slot, content] : slots) {
    const std::size_t at = page.find(slot, from);
    if (at == std::string_view::npos) {
      throw std::logic_error("page template has no " + std::string(slot) + " in its place");
    }
    out << page.substr(from, at - from);
    WriteForElement(out, content);
    from = at + slot.size();
  }
  out << page.substr(from);
}

}  // namespace nerola::host
