// Error collection and name suggestions for the description reader.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "host/description/description_detail.h"

namespace nerola::host {

namespace detail {

namespace {

// More problems than this are cut off: the first ones are what to fix.
constexpr size_t kMaxReportedErrors = 40;

// A suggestion is offered only when at most this share of the name differs
// (and always for one or two edits), so that unrelated names stay unnamed.
constexpr size_t kAlwaysSuggestedDistance = 2;
constexpr size_t kSuggestedShareDivisor = 3;

std::vector<std::string_view> NamesWhere(bool (*keep)(const symbols::Symbol&)) {
  std::vector<std::string_view> names;
  for (const symbols::Symbol& s : symbols::All()) {
    if (keep(s)) names.push_back(s.name);
  }
  return names;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

void Errors::Add(const SourcePosition& where, const std::string& message) {
  lines_.push_back(where.ToString() + ": " + message);
}

void Errors::AddLines(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) lines_.push_back(line);
}

void Errors::ThrowIfAny() const {
  if (lines_.empty()) return;
  std::string text;
  const size_t shown = std::min(lines_.size(), kMaxReportedErrors);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  if (lines_.size() > shown) {
    text += "\n... and " + std::to_string(lines_.size() - shown) + " more problems";
  }
  throw DescriptionError(text);
}

// Case differences cost nothing more than one edit, so "Mu_h" still finds
// "mu_H"; the distance is computed case-blind and ties keep table order.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t substitution = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Suggestion(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  size_t best_distance = static_cast<size_t>(-1);
  for (std::string_view candidate : candidates) {
    const size_t d = EditDistance(name, candidate);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  const size_t allowed = std::max(kAlwaysSuggestedDistance, name.size() / kSuggestedShareDivisor);
  if (best.empty() || best_distance > allowed) return "";
  return " (did you mean '" + std::string(best) + "'?)";
}

const std::vector<std::string_view>& SettableNames() {
  static const std::vector<std::string_view> names = NamesWhere([](const symbols::Symbol& s) {
    return (s.array == layout::Array::Params && s.filler == layout::Filler::Loaded) ||
           symbols::IsKernelInput(s.array, s.filler);
  });
  return names;
}

const std::vector<std::string_view>& KernelInputNames() {
  static const std::vector<std::string_view> names = NamesWhere(
      [](const symbols::Symbol& s) { return symbols::IsKernelInput(s.array, s.filler); });
  return names;
}

}  // namespace detail
}  // namespace nerola::host
