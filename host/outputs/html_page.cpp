#include "host/outputs/html_page.h"

#include <string>

#include "host/outputs/report_embedded.h"

namespace nerola::host {
namespace {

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

  out << "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>"
      << assets.title << "</title>\n<style>\n";
  WriteForElement(out, style);
  out << "\n</style>\n</head>\n<body>\n" << assets.body;
  // The data first: the scripts after it find it parsed.
  out << "<script type=\"application/json\" id=\"" << assets.data_id << "\">";
  WriteForElement(out, data_json);
  out << "</script>\n<script>\n";
  WriteForElement(out, report_assets::UplotScript);
  out << "\n</script>\n<script>\n";
  WriteForElement(out, script);
  out << "\n</script>\n</body>\n</html>\n";
}

}  // namespace nerola::host
