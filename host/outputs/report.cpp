// Assembles report.html: the page template with the plot library, the page's
// own style and script, and the run's data inlined.
#include "host/outputs/report.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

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

// The page from the data's parts as JSON text ("null" for a missing one).
void WriteReportPage(const fs::path& out_dir, const std::string& summary, const std::string& steady,
                     const std::string& dynamic) {
  std::string data = "{\"generated\":" + nlohmann::json(UtcNow()).dump();
  data += ",\"folder\":" + nlohmann::json(fs::absolute(out_dir).lexically_normal().string()).dump();
  data += ",\"summary\":" + summary;
  data += ",\"steady\":" + steady;
  data += ",\"dynamic\":" + dynamic;
  data += '}';

  std::ostringstream page;
  WriteHtmlPage(page, ReportPage(), data);
  ReplaceFile(out_dir / kReportFileName, page.view());
}

}  // namespace

void WriteReport(const fs::path& out_dir, const nlohmann::json& summary,
                 const std::string* steady_table, const std::string* dynamic_table) {
  WriteReportPage(out_dir, summary.dump(), steady_table != nullptr ? *steady_table : "null",
                  dynamic_table != nullptr ? *dynamic_table : "null");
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
  WriteReportPage(out_dir, summary_text, fs::exists(steady) ? ResultsCsvAsJson(steady) : "null",
                  fs::exists(dynamic) ? ResultsCsvAsJson(dynamic) : "null");
}

}  // namespace nerola::host
