// Pieces shared by the description reader's files: collecting errors with
// their positions, suggesting the nearest known name, and the checks of
// single values that the plant cannot survive.
#ifndef NEROLA_HOST_DESCRIPTION_DETAIL_H
#define NEROLA_HOST_DESCRIPTION_DETAIL_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/description/description.h"
#include "plant/symbols.h"

namespace nerola::host::detail {

// Every problem of one description, in the order found; thrown together so
// that a user sees all of them at once.
class Errors {
 public:
  void Add(const SourcePosition& where, const std::string& message);
  // Lines that already carry their position (a nested reader's message).
  void AddLines(const std::string& text);
  bool empty() const { return lines_.empty(); }
  void ThrowIfAny() const;

 private:
  std::vector<std::string> lines_;
};

// Levenshtein distance between two names.
size_t EditDistance(std::string_view a, std::string_view b);

// " (did you mean 'x'?)" for the candidate nearest to `name`, or "" when
// none is near enough to be a likely typo.
std::string Suggestion(std::string_view name, const std::vector<std::string_view>& candidates);

// Names a user may set, in table order: the parameters and the kernel
// inputs, then the design names (suggested in either section, so a name
// written in the wrong one still finds its match); and the kernel inputs
// alone (series columns).
const std::vector<std::string_view>& SettableNames();
const std::vector<std::string_view>& KernelInputNames();

// A number that is not finite, or one outside the valid range the symbol
// table gives its slot: the problem in words, else nothing. Holds for
// constants, initial states and series cells alike.
std::optional<std::string> CheckValue(const symbols::Symbol& symbol, double value);

// "'name' = -1: must be >= 0 m3/d (a flow cannot be negative ...)": a value
// outside `rule`'s range, with the unit of the value as given.
std::string OutOfRange(std::string_view name, double value, const layout::Rule& rule,
                       std::string_view unit);
// "> 0 d", "in [0, 1]", "0 or 1": the range as a message states it.
std::string RangeWithUnit(const layout::ValidRange& range, std::string_view unit);

// The unit of a component's concentration: g/m3, S_ALK mol/m3.
std::string_view ConcentrationUnit(int component);

// A piece of the user's own text, fit to be shown in a message: bytes that
// are not printable (controls, broken UTF-8) as \xNN, and cut after
// kEchoLength bytes with the full length said.
inline constexpr size_t kEchoLength = 64;
std::string Echo(std::string_view text);

// The membrane's mean flux divides by the sum of the four flux weights.
inline constexpr int kFluxWeightSlots[] = {layout::alg::AeratedTank_w1, layout::alg::AeratedTank_w2,
                                           layout::alg::AeratedTank_w3,
                                           layout::alg::AeratedTank_w4};

// The [output] variables of the embedded default description: the choice
// for a description that names none.
const std::vector<std::string>& DefaultOutputVariables();

// 'name' for messages, as Echo shows it: a name may be any text of the
// user's. Built by appending: GCC 12 warns falsely (-Wrestrict) on
// "literal" + std::string at -O3.
inline std::string Quoted(std::string_view name) {
  const std::string shown = Echo(name);
  std::string text;
  text.reserve(shown.size() + 2);
  text += '\'';
  text += shown;
  text += '\'';
  return text;
}

}  // namespace nerola::host::detail

#endif  // NEROLA_HOST_DESCRIPTION_DETAIL_H
