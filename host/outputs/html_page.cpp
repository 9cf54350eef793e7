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
constexpr std::string_view kClosingStart = "</";
constexpr std::string_view kEscapedClosingStart = "<\\/";

void AppendForElement(std::vector<std::string_view>& pieces, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t at = text.find(kClosingStart); at != std::string_view::npos;
       at = text.find(kClosingStart, from)) {
    pieces.push_back(text.substr(from, at - from));
    pieces.push_back(kEscapedClosingStart);
    from = at + kClosingStart.size();
  }
  pieces.push_back(text.substr(from));
}

// A "</" split across two pieces of one slot's content is escaped as well:
// its "<" ends one piece and its "/" starts the next.
void AppendSlotContent(std::vector<std::string_view>& pieces,
                       std::span<const std::string_view> content) {
  bool after_open = false;
  for (std::string_view piece : content) {
    if (piece.empty()) continue;
    if (after_open && piece.front() == '/') {
      pieces.push_back("\\");
    }
    AppendForElement(pieces, piece);
    after_open = piece.back() == '<';
  }
}

}  // namespace

std::vector<std::string_view> HtmlPagePieces(const PageAssets& assets,
                                             std::span<const std::string_view> data_json) {
  // uPlot's style and the shared style and helpers come before the page's own.
  const std::string_view style[] = {report_assets::UplotStyle, "\n", report_assets::CommonStyle,
                                    "\n", assets.style};
  const std::string_view library[] = {report_assets::UplotScript};
  const std::string_view script[] = {report_assets::CommonScript, "\n", assets.script};
  const std::pair<std::string_view, std::span<const std::string_view>> slots[] = {
      {kStyleSlot, style},
      {kDataSlot, data_json},
      {kLibrarySlot, library},
      {kScriptSlot, script},
  };
  const std::string_view page = assets.page_template;
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (const auto& [slot, content] : slots) {
    const std::size_t at = page.find(slot, from);
    if (at == std::string_view::npos) {
      throw std::logic_error("page template has no " + std::string(slot) + " in its place");
    }
    pieces.push_back(page.substr(from, at - from));
    AppendSlotContent(pieces, content);
    from = at + slot.size();
  }
  pieces.push_back(page.substr(from));
  return pieces;
}

void WriteHtmlPage(std::ostream& out, const PageAssets& assets, std::string_view data_json) {
  for (std::string_view piece : HtmlPagePieces(assets, std::span(&data_json, 1))) out << piece;
}

}  // namespace nerola::host
