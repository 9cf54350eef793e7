// Fuzz target of the readers of `nerola report`: an input is a summary.json
// and, after its first NUL byte, a results CSV (without a NUL the whole
// input serves as both). Whatever the bytes, a reader returns or throws
// std::runtime_error; what it returns is what the page is built from: a
// summary the serialiser writes out, and columns that are valid JSON. Any
// other exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/outputs/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string summary = input.substr(0, split);
  const std::string csv = split == std::string::npos ? input : input.substr(split + 1);
  try {
    (void)nerola::host::ParseSummary(summary, "summary.json").dump();
  } catch (const std::runtime_error&) {
  }
  std::string columns;
  try {
    std::istringstream in(csv);
    columns = nerola::host::ResultsCsvTextAsJson(in, "steady.csv");
  } catch (const std::runtime_error&) {
    return 0;
  }
  // The page parses the columns as JSON: a reader that let through what JSON
  // does not take would break it.
  if (!nlohmann::json::accept(columns)) std::abort();
  return 0;
}
