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
// inputs (suggested in either section, so a name written in the wrong one
// still finds its match), and the kernel inputs alone (series columns).
const std::vector<std::string_view>& SettableNames();
const std::vector<std::string_view>& KernelInputNames();

// A number that is not finite, or one the plant cannot survive in this slot
// (a negative influent concentration, an integral time of 0): the problem
// in words, else nothing. Holds for constants and for series cells alike.
std::optional<std::string> CheckKernelValue(const symbols::Symbol& symbol, double value);
// The same for a parameter: a lag time constant <= 0, a yield the
// stoichiometry divides by <= 0, a tank volume <= 0, a negative minimum volume.
std::optional<std::string> CheckParameterValue(const symbols::Symbol& symbol, double value);

// The membrane's mean flux divides by the sum of the four flux weights.
inline constexpr int kFluxWeightSlots[] = {layout::alg::AeratedTank_w1, layout::alg::AeratedTank_w2,
                                           layout::alg::AeratedTank_w3,
                                           layout::alg::AeratedTank_w4};

// The [output] variables of the embedded default description: the choice
// for a description that names none.
const std::vector<std::string>& DefaultOutputVariables();

// 'name' for messages. Built by appending: GCC 12 warns falsely (-Wrestrict)
// on "literal" + std::string at -O3.
inline std::string Quoted(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text += '\'';
  text += name;
  text += '\'';
  return text;
}

}  // namespace nerola::host::detail

#endif  // NEROLA_HOST_DESCRIPTION_DETAIL_H
