#include "host/outputs/html_page.h"

#include "host/outputs/report_embedded.h"

namespace nerola::host {
namespace {

// The document's frame, between the pieces of PageAssets.
constexpr std::string_view kBeforeTitle =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";
constexpr std::string_view kBeforeStyle = "</title>\n<style>\n";
constexpr std::string_view kBeforeBody = "\n</style>\n</head>\n<body>\n";
constexpr std::string_view kBeforeDataId = "<script type=\"application/json\" id=\"";
constexpr std::string_view kBeforeData = "\">";
constexpr std::string_view kBeforeLibrary = "</script>\n<script>\n";
constexpr std::string_view kBeforeScript = "\n</script>\n<script>\n";
constexpr std::string_view kEnd = "\n</script>\n</body>\n</html>\n";
constexpr std::string_view kNewline = "\n";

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
  // uPlot's style and the shared styles and helpers come before the page's
  // own; the data comes before the scripts that read it.
  const std::string_view style[] = {report_assets::UplotStyle,
                                    kNewline,
                                    report_assets::CommonStyle,
                                    kNewline,
                                    assets.shared_style,
                                    assets.shared_style.empty() ? std::string_view() : kNewline,
                                    assets.style};
  const std::string_view script[] = {report_assets::CommonScript, kNewline, assets.script};
  std::vector<std::string_view> pieces = {kBeforeTitle, assets.title, kBeforeStyle};
  AppendSlotContent(pieces, style);
  pieces.insert(pieces.end(),
                {kBeforeBody, assets.body, kBeforeDataId, assets.data_id, kBeforeData});
  AppendSlotContent(pieces, data_json);
  pieces.push_back(kBeforeLibrary);
  AppendForElement(pieces, report_assets::UplotScript);
  pieces.push_back(kBeforeScript);
  AppendSlotContent(pieces, script);
  pieces.push_back(kEnd);
  return pieces;
}

void WriteHtmlPage(std::ostream& out, const PageAssets& assets, std::string_view data_json) {
  for (std::string_view piece : HtmlPagePieces(assets, std::span(&data_json, 1))) out << piece;
}

}  // namespace nerola::host
