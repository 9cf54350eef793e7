// Fuzz target of the description and series readers. An input is a TOML
// description and, after its first NUL byte, the text of its series (the
// file any `[inputs.series] file` names); without a NUL the whole input
// serves as both. Whatever the bytes, the readers must return or throw
// DescriptionError: any other exception, a crash or a sanitizer report is a
// finding, and libFuzzer keeps the input that caused it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/description/description.h"

namespace {

using nerola::host::DescriptionError;

void ReadSeries(const std::string& text) {
  try {
    const nerola::host::TimeSeries series = nerola::host::ParseSeries(text, "fuzz.csv");
    // The coverage check reads the first and last rows of any series the
    // reader accepts.
    nerola::host::SeriesCoverage(series, nerola::host::kRunStartDay, 14.0);
  } catch (const DescriptionError&) {
  }
}

void ReadDescription(const std::string& text, const std::string& series) {
  const nerola::host::FileReader files = [&series](const std::filesystem::path&) { return series; };
  try {
    nerola::host::ParseDescription(text, "fuzz.toml", {}, files);
  } catch (const DescriptionError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string description = input.substr(0, split);
  const std::string series = split == std::string::npos ? input : input.substr(split + 1);
  ReadSeries(series);
  ReadDescription(description, series);
  return 0;
}
