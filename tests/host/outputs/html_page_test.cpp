// The document WriteHtmlPage puts around a page's body: every piece once, in
// the order the browser needs (the page's style after the shared ones it
// overrides, the data before the scripts that read it, the shared helpers
// before the page's script), and nothing that could close an element early.
#include "host/outputs/html_page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/outputs/report_embedded.h"

namespace nerola::host {
namespace {

std::string Page(const PageAssets& assets, std::string_view data) {
  std::ostringstream out;
  WriteHtmlPage(out, assets, data);
  return out.str();
}

const PageAssets kAssets = {.title = "A title",
                            .data_id = "x-data",
                            .body = "<main id=\"body\"></main>\n",
                            .style = ".own-style {}",
                            .script = "const ownScript = 1;",
                            .shared_style = ".shared-style {}"};

TEST(WriteHtmlPage, PiecesInTheirOrder) {
  const std::string page = Page(kAssets, "{\"data\": 1}");
  const std::string pieces[] = {
      "<!DOCTYPE html>",
      "<title>A title</title>",
      "<style>",
      std::string(report_assets::UplotStyle.substr(0, 40)),
      std::string(report_assets::CommonStyle.substr(0, 40)),
      ".shared-style {}",
      ".own-style {}",
      "</style>",
      "<body>\n<main id=\"body\"></main>\n<script type=\"application/json\" id=\"x-data\">"
      "{\"data\": 1}</script>",
      std::string(report_assets::UplotScript.substr(0, 40)),
      std::string(report_assets::CommonScript.substr(0, 40)),
      "const ownScript = 1;",
      "</body>\n</html>\n",
  };
  std::size_t from = 0;
  for (const std::string& piece : pieces) {
    const std::size_t at = page.find(piece, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << piece;
    EXPECT_EQ(page.find(piece, at + 1), std::string::npos) << "twice: " << piece;
    from = at + piece.size();
  }
  // Without a shared style the page's own follows the common one directly.
  PageAssets alone = kAssets;
  alone.shared_style = {};
  const std::string plain = Page(alone, "{}");
  EXPECT_NE(plain.find(std::string(report_assets::CommonStyle) + "\n.own-style {}"),
            std::string::npos);
}

// Text of a style or script element, from whichever piece, cannot end it.
TEST(WriteHtmlPage, NoPieceClosesItsElement) {
  const struct {
    const char* name;
    std::string_view PageAssets::*field;
  } cases[] = {
      {"style", &PageAssets::style},
      {"shared style", &PageAssets::shared_style},
      {"script", &PageAssets::script},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageAssets assets = kAssets;
    assets.*c.field = "a</style></script>b";
    const std::string page = Page(assets, "{}");
    EXPECT_EQ(page.find("a</"), std::string::npos);
    EXPECT_NE(page.find("a<\\/style><\\/script>b"), std::string::npos);
  }
}

}  // namespace
}  // namespace nerola::host
