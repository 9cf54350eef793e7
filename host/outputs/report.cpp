// Assembles report.html: the page template with the plot library, the page's
// own style and script, and the run's data inlined.
#include "host/outputs/report.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string_view>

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
// "</" becomes "<\/", which means the same in JavaScript strings and JSON
// and does not occur in our style sheets otherwise.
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
  if (at == std::string::npos) {
    throw std::logic_error("report template has no " + std::string(slot));
  }
  page.replace(at, slot.size(), content);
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
  std::string page(report_assets::PageTemplate);
  // Filled from the last slot of the template to the first: every search
  // from the start then meets its slot before any text inlined so far.
  Fill(page, kScriptSlot, ForElement(report_assets::PageScript));
  Fill(page, kLibrarySlot, ForElement(report_assets::UplotScript));
  Fill(page, kDataSlot, ForElement(data.dump()));
  Fill(page, kStyleSlot,
       ForElement(std::string(report_assets::UplotStyle) + "\n" +
                  std::string(report_assets::PageStyle)));
  return page;
}

void WriteReport(const fs::path& out_dir) {
  nlohmann::json data;
  data["generated"] = UtcNow();
  data["folder"] = fs::absolute(out_dir).lexically_normal().string();
  const fs::path summary = out_dir / kSummaryFileName;
  const fs::path steady = out_dir / CsvFileName(ExperimentKind::kSteady);
  const fs::path dynamic = out_dir / CsvFileName(ExperimentKind::kDynamic);
  if (!fs::exists(summary) && !fs::exists(steady) && !fs::exists(dynamic)) {
    throw std::runtime_error(out_dir.string() +
                             ": no results (summary.json, steady.csv, dynamic.csv) to report");
  }
  data["summary"] = fs::exists(summary) ? ReadSummary(summary) : nlohmann::json();
  data["steady"] = fs::exists(steady) ? ReadResultsCsv(steady) : nlohmann::json();
  data["dynamic"] = fs::exists(dynamic) ? ReadResultsCsv(dynamic) : nlohmann::json();
  const std::string page = RenderReport(data);

  // Written beside and renamed, so a reader never sees half a page.
  const fs::path target = out_dir / kReportFileName;
  const fs::path partial = out_dir / (std::string(kReportFileName) + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) throw std::runtime_error(partial.string() + ": cannot be written");
  }
  fs::rename(partial, target);
}

}  // namespace nerola::host
