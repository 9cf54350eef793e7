/*
 * Reads the summaries of several runs, lines their numbers up into rows with one value per run,
 * and renders the result as text, JSON or a web page. CompareFolders loads the files and passes
 * them to CompareSummaries, which picks the experiment and builds the rows that the output
 * functions then format. Labels, values and folders are matched by index, so their order must stay
 * the same throughout; index 0 is the run that PrintCompare measures the others against. A number
 * a run lacks travels as NaN and turns into a dash or null only at output.
 */
#include "host/outputs/compare.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>
#include <set>

#include "host/outputs/html_page.h"
#include "host/outputs/report.h"
#include "host/outputs/report_embedded.h"
#include "host/outputs/result_files.h"
#include "host/outputs/summarised_quantities.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPercent = 100.0;
constexpr int kNameWidth = 40;
constexpr int kValueWidth = 13;
constexpr int kPrecision = 5;

// A missing path, a null or a text all give NaN, so a run without a quantity still fills its
// column. Booleans become 1 or 0, which lets the permit's "met" flags share the numeric rows.
double NumberAt(const nlohmann::json& j, const nlohmann::json::json_pointer& p) {
  if (!j.contains(p)) return kNaN;
  const nlohmann::json& v = j.at(p);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  return v.is_number() ? v.get<double>() : kNaN;
}

std::string TextAt(const nlohmann::json& j, const nlohmann::json::json_pointer& p) {
  return j.contains(p) && j.at(p).is_string() ? j.at(p).get<std::string>() : "";
}

nlohmann::json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message does not know the file, so its path is put in front; with several
    // folders this tells which one failed.
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

}  // namespace

CompareTable CompareSummaries(const std::vector<std::string>& labels,
                              const std::vector<nlohmann::json>& summaries) {
  using Pointer = nlohmann::json::json_pointer;
  CompareTable t;
  t.runs = labels;
  // One run without Dynamic averages switches the whole table to "steady", since a row can only
  // compare results of the same experiment. With no summaries it is "steady" too.
  bool all_dynamic = !summaries.empty();
  for (const nlohmann::json& s : summaries) {
    all_dynamic = all_dynamic && s.contains(Pointer("/experiments/dynamic/averages"));
  }
  t.experiment = all_dynamic ? "dynamic" : "steady";
  const std::string base = "/experiments/" + t.experiment;
  // Looks the same pointer up in every summary, in run order, so each row has exactly as many
  // values as there are summaries.
  auto row = [&](const std::string& section, const std::string& name, const std::string& pointer,
                 const std::string& unit) {
    CompareRow r{section, name, unit, {}};
    for (const nlohmann::json& s : summaries) r.values.push_back(NumberAt(s, Pointer(pointer)));
    t.rows.push_back(std::move(r));
  };

  // Inputs that differ between the runs, in name order.
  std::set<std::string> names;
  for (const nlohmann::json& s : summaries) {
    if (s.contains(Pointer("/inputs/values"))) {
      for (const auto& [name, item] : s.at(Pointer("/inputs/values")).items()) names.insert(name);
    }
  }
  for (const std::string& name : names) {
    const std::string pointer = "/inputs/values/" + name + "/value";
    std::set<double> seen;
    std::string unit;
    for (const nlohmann::json& s : summaries) {
      seen.insert(NumberAt(s, Pointer(pointer)));
      // The first run that states a unit supplies it for the row; the others are not checked
      // against it.
      if (unit.empty()) unit = TextAt(s, Pointer("/inputs/values/" + name + "/unit"));
    }
    if (seen.size() > 1) row("inputs", name, pointer, unit);
  }
  row("inputs", "dynamic_days", "/inputs/dynamic_days", "d");
  // The row is built first so that its collected values can be tested, and taken out again when
  // they come down to a single one.
  if (std::set<double>(t.rows.back().values.begin(), t.rows.back().values.end()).size() <= 1)
    t.rows.pop_back();

  for (const SummarisedQuantity& q : kSummarisedQuantities) {
    if (q.label.empty()) continue;
    const std::string name(q.name);
    std::string unit;
    for (const nlohmann::json& s : summaries) {
      if (unit.empty()) unit = TextAt(s, Pointer(base + "/averages/" + name + "/unit"));
    }
    row("averages", std::string(q.label), base + "/averages/" + name + "/value", unit);
  }

  // The permit's limits of the first run that has them, in its order.
  for (const nlohmann::json& s : summaries) {
    const Pointer limits(base + "/permit/limits");
    // A run with an absent or empty limit list is passed over. The first one with limits fixes the
    // rows, so a limit found only in a later run gets none.
    if (!s.contains(limits) || s.at(limits).empty()) continue;
    std::vector<std::pair<int, std::string>> ordered;
    for (const auto& [key, item] : s.at(limits).items())
      ordered.emplace_back(item.value("order", 0), key);
    // Pairs sort by order, then by key: b with 2, a with 2 and c with 1 come out as c, a, b. An
    // entry without an order counts as 0.
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [order, key] : ordered) {
      const std::string at = base + "/permit/limits/" + key;
      // For this criterion the value is a duration, so the row is in hours and not in the unit of
      // the limited quantity.
      const std::string unit = s.at(Pointer(at)).value("criterion", "") == "hours_above"
                                   ? "h"
                                   : TextAt(s, Pointer(at + "/unit"));
      row("permit", key, at + "/value", unit);
      row("permit", key + " met", at + "/met", "1: met");
      row("permit", key + " time in violation", at + "/violation_percent", "%");
    }
    break;
  }
  for (const nlohmann::json& s : summaries) {
    const Pointer indices(base + "/indices");
    if (!s.contains(indices)) continue;
    std::vector<std::pair<int, std::string>> ordered;
    for (const auto& [name, item] : s.at(indices).items())
      ordered.emplace_back(item.value("order", 0), name);
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [order, name] : ordered) {
      row("indices", name, base + "/indices/" + name + "/value",
          s.at(indices).at(name).value("unit", ""));
    }
    break;
  }
  return t;
}

CompareTable CompareFolders(const std::vector<fs::path>& dirs) {
  std::vector<std::string> labels;
  std::vector<nlohmann::json> summaries;
  for (const fs::path& dir : dirs) {
    labels.push_back(fs::absolute(dir).lexically_normal().filename().string());
    // A path ending in a separator has an empty last component: for "out/" the label comes from
    // the parent path, giving "out".
    if (labels.back().empty()) labels.back() = fs::absolute(dir).parent_path().filename().string();
    summaries.push_back(ReadJson(dir / kSummaryFileName));
  }
  return CompareSummaries(labels, summaries);
}

nlohmann::json CompareJson(const CompareTable& t) {
  nlohmann::json rows = nlohmann::json::array();
  for (const CompareRow& r : t.rows) {
    nlohmann::json values = nlohmann::json::array();
    // JSON has no notation for NaN or infinity, so both are written as null.
    for (double v : r.values) values.push_back(std::isfinite(v) ? nlohmann::json(v) : nullptr);
    rows.push_back(
        {{"section", r.section}, {"name", r.name}, {"unit", r.unit}, {"values", values}});
  }
  return {{"runs", t.runs}, {"experiment", t.experiment}, {"rows", rows}};
}

void PrintCompare(std::ostream& out, const CompareTable& t) {
  // A space before every cell keeps long labels apart.
  auto cell = [&](double v) {
    out << ' ' << std::right << std::setw(kValueWidth - 1);
    if (std::isfinite(v)) {
      out << std::setprecision(kPrecision) << v;
    } else {
      out << "-";
    }
  };
  out << std::left << std::setw(kNameWidth) << (t.experiment + " results");
  for (const std::string& run : t.runs)
    out << ' ' << std::right << std::setw(kValueWidth - 1) << run;
  for (std::size_t i = 1; i < t.runs.size(); ++i) {
    out << ' ' << std::setw(kValueWidth - 1) << ("diff " + t.runs[i]) << ' '
        << std::setw(kValueWidth - 1) << "%";
  }
  out << "  unit\n";
  std::string section;
  for (const CompareRow& r : t.rows) {
    // A heading is printed whenever the section changes, so rows of one section must stand
    // together in the table, as CompareSummaries appends them.
    if (r.section != section) {
      section = r.section;
      out << section << ":\n";
    }
    out << "  " << std::left << std::setw(kNameWidth - 2) << r.name;
    for (double v : r.values) cell(v);
    for (std::size_t i = 1; i < r.values.size(); ++i) {
      const double d = r.values[i] - r.values[0];
      cell(d);
      // Dividing by the absolute value keeps the sign of the difference: from -4 to -2 is +2 and
      // +50 %. A first value of 0 has no percentage and shows a dash.
      cell(r.values[0] != 0 ? kPercent * d / std::abs(r.values[0]) : kNaN);
    }
    out << "  " << r.unit << '\n';
  }
}

void WriteComparePage(const fs::path& file, const CompareTable& table,
                      const std::vector<fs::path>& dirs) {
  // The data is joined as text because ResultsCsvAsJson already returns JSON; labels go through
  // dump() for quoting and escaping. `dirs` must follow the order of table.runs and not be longer,
  // and a folder without the result file gets a null table.
  std::string data = "{\"table\":" + CompareJson(table).dump() + ",\"runs\":[";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const fs::path csv =
        dirs[i] / CsvFileName(table.experiment == "dynamic" ? ExperimentKind::kDynamic
                                                            : ExperimentKind::kSteady);
    if (i > 0) data += ',';
    data += "{\"label\":" + nlohmann::json(table.runs[i]).dump() +
            ",\"table\":" + (fs::exists(csv) ? ResultsCsvAsJson(csv) : "null") + "}";
  }
  data += "]}";
  // A bare file name has no parent path, and there is then no directory to create.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  WriteHtmlPage(out,
                {.title = "Runs compared",
                 .data_id = "report-data",
                 .body = report_assets::CompareBody,
                 .style = report_assets::CompareStyle,
                 .script = report_assets::CompareScript},
                data);
  // Closing flushes what is still buffered, so a write that fails only at that point is also
  // caught by the check below.
  out.close();
  if (!out) throw std::runtime_error(file.string() + ": cannot be written");
}

}  // namespace nerola::host
