// Error collection and name suggestions for the readers of the user's files.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "host/description/description_detail.h"
#include "host/description/file_messages.h"
#include "plant/design_names.h"

namespace nerola::host {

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

// The length of the well-formed UTF-8 sequence of a printable character
// that starts `text`, or 0 (a control byte, a C1 control, a broken or
// overlong sequence, a surrogate).
size_t PrintableLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return (first >= 0x20 && first != 0x7f) ? 1 : 0;
  size_t length = 0;
  unsigned int code = 0;
  if ((first & 0xe0) == 0xc0) {
    length = 2;
    code = first & 0x1f;
  } else if ((first & 0xf0) == 0xe0) {
    length = 3;
    code = first & 0x0f;
  } else if ((first & 0xf8) == 0xf0) {
    length = 4;
    code = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  constexpr unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10ffff) return 0;
  if (code >= 0xd800 && code <= 0xdfff) return 0;
  if (code < 0xa0) return 0;  // C1 controls
  return length;
}

}  // namespace

std::string Echo(std::string_view text) {
  std::string shown;
  size_t i = 0;
  while (i < text.size() && i < kEchoLength) {
    const size_t n = PrintableLength(text.substr(i));
    if (n > 0) {
      shown.append(text.substr(i, n));
      i += n;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      const auto b = static_cast<unsigned char>(text[i]);
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 0xf];
      ++i;
    }
  }
  if (i < text.size()) {
    shown += "... (";
    shown += std::to_string(text.size());
    shown += " bytes)";
  }
  return shown;
}

void FileErrors::Add(const SourcePosition& where, const std::string& message) {
  lines_.push_back(where.ToString() + ": " + message);
}

void FileErrors::AddLines(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) lines_.push_back(line);
}

void FileErrors::ThrowIfAny() const {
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

namespace {

// How a candidate at the same distance ranks: one that the name starts or
// is the start of ("AeratedTank.Vol", "AeratedTank.Volume") before one that
// merely has as many edits, then the longer common start (the same unit).
struct Rank {
  size_t distance;
  bool not_prefix;
  size_t uncommon;  // the name's length beyond the common start
  bool operator<(const Rank& o) const {
    if (distance != o.distance) return distance < o.distance;
    if (not_prefix != o.not_prefix) return !not_prefix;
    return uncommon < o.uncommon;
  }
};

Rank RankOf(std::string_view name, std::string_view candidate, size_t distance) {
  size_t common = 0;
  while (common < name.size() && common < candidate.size() &&
         Lower(name[common]) == Lower(candidate[common])) {
    ++common;
  }
  const bool prefix = common == std::min(name.size(), candidate.size());
  return {distance, !prefix, name.size() - common};
}

}  // namespace

std::string Suggestion(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  size_t best_distance = static_cast<size_t>(-1);
  Rank best_rank{best_distance, true, best_distance};
  const size_t allowed = std::max(kAlwaysSuggestedDistance, name.size() / kSuggestedShareDivisor);
  for (std::string_view candidate : candidates) {
    // The distance is at least the difference in length: a name far longer
    // than any candidate (a pasted line) costs nothing to pass over.
    const size_t length_gap = name.size() > candidate.size() ? name.size() - candidate.size()
                                                             : candidate.size() - name.size();
    if (length_gap > allowed) continue;
    const size_t d = EditDistance(name, candidate);
    const Rank rank = RankOf(name, candidate, d);
    if (rank < best_rank) {
      best_rank = rank;
      best_distance = d;
      best = candidate;
    }
  }
  if (best.empty() || best_distance > allowed) return "";
  return " (did you mean '" + std::string(best) + "'?)";
}

const std::vector<std::string_view>& SettableNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all = NamesWhere([](const symbols::Symbol& s) {
      return symbols::IsGivenParameter(s.array, s.filler) ||
             symbols::IsKernelInput(s.array, s.filler);
    });
    for (const symbols::DesignName& d : symbols::DesignNames()) all.push_back(d.name);
    return all;
  }();
  return names;
}

namespace detail {

const std::vector<std::string_view>& KernelInputNames() {
  static const std::vector<std::string_view> names = NamesWhere(
      [](const symbols::Symbol& s) { return symbols::IsKernelInput(s.array, s.filler); });
  return names;
}

}  // namespace detail
}  // namespace nerola::host
