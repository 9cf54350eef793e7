// Reads an earlier run's summary.json for the report: whatever the file
// holds, the result is an object of bounded depth with finite numbers, or an
// error that names the file.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/outputs/report.h"

namespace nerola::host {
namespace {

// summary.json nests five deep; a file far deeper is no summary, and the
// page and the serialiser walk the tree recursively.
constexpr int kMaxSummaryDepth = 64;

}  // namespace

nlohmann::json ParseSummary(std::string_view text, const std::string& name) {
  const auto bounded = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if (depth > kMaxSummaryDepth && (event == nlohmann::json::parse_event_t::object_start ||
                                     event == nlohmann::json::parse_event_t::array_start)) {
      throw std::runtime_error(name + ": nested more than " + std::to_string(kMaxSummaryDepth) +
                               " deep; not a run's summary");
    }
    return true;
  };
  nlohmann::json summary;
  try {
    // The parser refuses numbers beyond the range of a double (1e400).
    summary = nlohmann::json::parse(text.begin(), text.end(), bounded);
  } catch (const nlohmann::json::exception& e) {
    // Without the library's "[json.exception.parse_error.101] " before it.
    const std::string what = e.what();
    const size_t tag_end = what.rfind("] ", what.find(' '));
    throw std::runtime_error(name + ": " +
                             (tag_end == std::string::npos ? what : what.substr(tag_end + 2)));
  }
  if (!summary.is_object()) {
    throw std::runtime_error(name + ": a JSON " + std::string(summary.type_name()) +
                             ", not a run's summary (an object with its experiments)");
  }
  return summary;
}

nlohmann::json ReadSummary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  return ParseSummary(text.view(), file.string());
}

}  // namespace nerola::host
