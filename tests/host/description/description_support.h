// Helpers of the description tests: descriptions made by editing the
// embedded default, parsed with the default series served from memory.
#ifndef NEROLA_TESTS_HOST_DESCRIPTION_DESCRIPTION_SUPPORT_H
#define NEROLA_TESTS_HOST_DESCRIPTION_DESCRIPTION_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "host/description/description.h"

namespace nerola::testing {

using host::DefaultDescriptionText;
using host::DefaultSeriesText;
using host::Description;
using host::DescriptionError;
using host::FileReader;
using host::ParseDescription;
using host::SlotValue;

inline constexpr const char* kName = "plant.toml";
inline constexpr const char* kSeriesName = "dry-weather-14d.csv";

struct Edit {
  std::string from;  // text to find (its first occurrence)
  std::string to;    // its replacement; empty: remove the whole line holding it
};

// `text` with `edits` applied in order.
inline std::string Edited(std::string text, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    const size_t at = text.find(e.from);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the text has no '" << e.from << "'";
      continue;
    }
    if (e.to.empty()) {
      const size_t begin = text.rfind('\n', at) + 1;  // npos + 1 == 0
      const size_t end = text.find('\n', at + e.from.size());
      text.erase(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
    } else {
      text.replace(at, e.from.size(), e.to);
    }
  }
  return text;
}

// The default description with `edits` applied in order; everything from
// `cut_from` on is dropped when given.
inline std::string EditedDefault(const std::vector<Edit>& edits, std::string_view cut_from = {}) {
  std::string text = Edited(DefaultDescriptionText(), edits);
  if (!cut_from.empty()) {
    const size_t at = text.find(cut_from);
    EXPECT_NE(at, std::string::npos) << cut_from;
    if (at != std::string::npos) text.erase(at);
  }
  return text;
}

// Parses as "plant.toml"; its series file is `series` (the default's unless given).
inline Description Parse(const std::string& text, const std::string& series = DefaultSeriesText()) {
  const FileReader files = [series](const std::filesystem::path& path) -> std::string {
    if (path.filename() == kSeriesName) return series;
    throw DescriptionError("no such file");
  };
  return ParseDescription(text, kName, {}, files);
}

inline double ValueOf(const std::vector<SlotValue>& values, std::string_view name) {
  for (const SlotValue& v : values) {
    if (v.symbol->name == name) return v.value;
  }
  ADD_FAILURE() << "no value for " << name;
  return std::nan("");
}

// 1-based line of the first line holding `fragment`; 0 when none does.
inline int LineOf(const std::string& text, std::string_view fragment) {
  const size_t at = text.find(fragment);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_DESCRIPTION_DESCRIPTION_SUPPORT_H
