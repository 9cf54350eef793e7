// Pieces shared by the description reader's files: the checks of single
// values that the plant cannot survive, the ranges in words, the default
// output variables; and the messages every file reader shares
// (file_messages.h).
#ifndef NEROLA_HOST_DESCRIPTION_DETAIL_H
#define NEROLA_HOST_DESCRIPTION_DETAIL_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/description/description.h"
#include "host/description/file_messages.h"
#include "plant/symbols.h"

namespace nerola::host::detail {

// The readers' messages (file_messages.h), by the names the reader's files use.
using host::Echo;
using host::EditDistance;
using host::kEchoLength;
using host::Quoted;
using host::SettableNames;
using host::Suggestion;

// The kernel inputs alone (series columns), in table order.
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

// The membrane's mean flux divides by the sum of the four flux weights.
inline constexpr int kFluxWeightSlots[] = {layout::alg::AeratedTank_w1, layout::alg::AeratedTank_w2,
                                           layout::alg::AeratedTank_w3,
                                           layout::alg::AeratedTank_w4};

// The [output] variables of the embedded default description: the choice
// for a description that names none.
const std::vector<std::string>& DefaultOutputVariables();

}  // namespace nerola::host::detail

#endif  // NEROLA_HOST_DESCRIPTION_DETAIL_H
