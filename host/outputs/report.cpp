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

#include "host/outputs/report_embedded.h"
#include "host/outputs/result_files.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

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

// The page: the template with each slot's content written in its place,
// piece by piece, so the page is never held whole in memory.
void WritePage(std::ostream& out, std::string_view data_json) {
  const std::string style =
      std::string(report_assets::UplotStyle) + "\n" + std::string(report_assets::PageStyle);
  const std::pair<std::string_view, std::string_view> slots[] = {
      {kStyleSlot, style},
      {kDataSlot, data_json},
      {kLibrarySlot, report_assets::UplotScript},
      {kScriptSlot, report_assets::PageScript},
  };
  const std::string_view page = report_assets::PageTemplate;
  std::size_t from = 0;
  for (const auto& [slot, content] : slots) {
    const std::size_t at = page.find(slot, from);
    if (at == std::string_view::npos) {
      throw std::logic_error("report template has no " + std::string(slot) + " in its place");
    }
    out << page.substr(from, at - from);
    WriteForElement(out, content);
    from = at + slot.size();
  }
  out << page.substr(from);
}

nlohmann::json ReadSummary(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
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
  WritePage(page, data.dump());
  return page.str();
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
  std::string data = "{\"generated\":" + nlohmann::json(UtcNow()).dump();
  data += ",\"folder\":" + nlohmann::json(fs::absolute(out_dir).lexically_normal().string()).dump();
  data += ",\"summary\":" + (fs::exists(summary) ? ReadSummary(summary).dump() : "null");
  data += ",\"steady\":" + (fs::exists(steady) ? ResultsCsvAsJson(steady) : "null");
  data += ",\"dynamic\":" + (fs::exists(dynamic) ? ResultsCsvAsJson(dynamic) : "null");
  data += '}';

  // Written beside and renamed, so a reader never sees half a page.
  const fs::path target = out_dir / kReportFileName;
  const fs::path partial = out_dir / (std::string(kReportFileName) + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    WritePage(out, data);
    out.close();
    if (!out) throw std::runtime_error(partial.string() + ": cannot be written");
  }
  fs::rename(partial, target);
}

}  // namespace nerola::host
