// nerola describe [PATTERN]: lists the plant's symbol table, with the valid
// range of every value a description gives.
#include <iomanip>
#include <ostream>
#include <sstream>

#include "host/app/commands.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {
constexpr int kSlotWidth = 16;
constexpr int kNameWidth = 40;
constexpr int kUnitWidth = 14;
constexpr int kFillerWidth = 15;
}  // namespace

int CommandDescribe(const std::string& pattern, std::ostream& out) {
  for (const symbols::Symbol& s : symbols::All()) {
    if (!pattern.empty() && s.name.find(pattern) == std::string::npos) continue;
    std::ostringstream slot;
    slot << symbols::ArrayName(s.array) << '[' << s.index << ']';
    out << std::left << std::setw(kSlotWidth) << slot.str() << ' ' << std::setw(kNameWidth)
        << s.name << ' ' << std::setw(kUnitWidth) << s.unit_of_measure << ' ';
    if (s.rule == nullptr) {
      out << symbols::FillerName(s.filler) << '\n';
    } else {
      out << std::setw(kFillerWidth) << symbols::FillerName(s.filler) << ' '
          << symbols::RangeText(s.rule->range) << '\n';
    }
  }
  return kExitSuccess;
}

}  // namespace nerola::host
