// Assembles report.html: the page template with the plot library, the page's
// own style and script, and the run's data inlined.
#include "host/outputs/report.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/replace_file.h"
#include "host/outputs/html_page.h"
#include "host/outputs/report_embedded.h"
#include "host/outputs/result_files.h"
#include "host/outputs/summary.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

// The run report's own body, style and script.
PageAssets ReportPage() {
  return {.title = "Plant simulation report",
          .data_id = "report-data",
          .body = report_assets::PageBody,
          .style = report_assets::PageStyle,
          .script = report_assets::PageScript};
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

}  // namespace

std::string RenderReport(const nlohmann::json& data) {
  std::ostringstream page;
  WriteHtmlPage(page, ReportPage(), data.dump());
  return page.str();
}

namespace {

using Pieces = std::span<const std::string_view>;

constexpr std::string_view kNull = "null";

// The page from the data's parts as JSON text in pieces ("null" for a
// missing one), written as the pieces lie: the tables are not copied.
void WriteReportPage(const fs::path& out_dir, std::string_view summary, Pieces steady,
                     Pieces dynamic) {
  const std::string generated = nlohmann::json(UtcNow()).dump();
  const std::string folder =
      nlohmann::json(fs::absolute(out_dir).lexically_normal().string()).dump();
  std::vector<std::string_view> data = {"{\"generated\":", generated, ",\"folder\":", folder,
                                        ",\"summary\":",   summary,   ",\"steady\":"};
  data.insert(data.end(), steady.begin(), steady.end());
  data.push_back(",\"dynamic\":");
  data.insert(data.end(), dynamic.begin(), dynamic.end());
  data.push_back("}");
  ReplaceFile(out_dir / kReportFileName, HtmlPagePieces(ReportPage(), data));
}

Pieces TableOrNull(const std::vector<std::string_view>* table) {
  return table != nullptr ? Pieces(*table) : Pieces(&kNull, 1);
}

}  // namespace

void WriteReport(const fs::path& out_dir, const nlohmann::json& summary,
                 const std::vector<std::string_view>* steady_table,
                 const std::vector<std::string_view>* dynamic_table) {
  WriteReportPage(out_dir, summary.dump(), TableOrNull(steady_table), TableOrNull(dynamic_table));
}

void WriteReport(const fs::path& out_dir) {
  const fs::path summary = out_dir / kSummaryFileName;
  const fs::path steady = out_dir / CsvFileName(ExperimentKind::kSteady);
  const fs::path dynamic = out_dir / CsvFileName(ExperimentKind::kDynamic);
  if (!fs::exists(summary) && !fs::exists(steady) && !fs::exists(dynamic)) {
    throw std::runtime_error(out_dir.string() +
                             ": no results (summary.json, steady.csv, dynamic.csv) to report");
  }
  // The data as JSON text, the results tables written straight from their
  // files: a document tree of them would take several times their size.
  std::string summary_text = "null";
  if (fs::exists(summary)) {
    nlohmann::json read = ReadSummary(summary);
    // A summary written before it listed the calculated variables: this
    // program's catalog names the same columns of its tables.
    if (!read.contains("calculated_variables"))
      read["calculated_variables"] = CalculatedVariablesJson();
    summary_text = read.dump();
  }
  const std::string steady_text = fs::exists(steady) ? ResultsCsvAsJson(steady) : "null";
  const std::string dynamic_text = fs::exists(dynamic) ? ResultsCsvAsJson(dynamic) : "null";
  const std::string_view steady_piece = steady_text, dynamic_piece = dynamic_text;
  WriteReportPage(out_dir, summary_text, Pieces(&steady_piece, 1), Pieces(&dynamic_piece, 1));
}

}  // namespace nerola::host
