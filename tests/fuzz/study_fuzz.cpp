// Fuzz target of the study file's reader: whatever the bytes, it returns a
// checked study or throws DescriptionError; any other exception, a crash or
// a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/description/description.h"
#include "host/description/study_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    nerola::host::study::ParseStudy(text, "fuzz-study.toml", {});
  } catch (const nerola::host::DescriptionError&) {
  }
  return 0;
}
