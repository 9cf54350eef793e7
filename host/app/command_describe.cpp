// nerola describe [PATTERN]: lists the plant's symbol table, with the valid
// range of every value a description gives, then the design names (names
// for quantities kept in several slots) with what they set.
#include <iomanip>
#include <ostream>
#include <sstream>

#include "host/app/commands.h"
#include "plant/design_names.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {
// Makes two passes, symbols first and design names second, with one pattern filtering both and the
// widths here lining up their columns. Rows go straight to the stream in table order, so nothing
// is sorted. A pattern that matches nothing prints nothing and still returns success.
constexpr int kSlotWidth = 16;
constexpr int kNameWidth = 40;
constexpr int kUnitWidth = 14;
constexpr int kFillerWidth = 15;
}  // namespace

int CommandDescribe(const std::string& pattern, std::ostream& out) {
  for (const symbols::Symbol& s : symbols::All()) {
    // A case-sensitive substring of the name, so "Tank.V" keeps AeratedTank.V; units and slots are
    // not searched.
    if (!pattern.empty() && s.name.find(pattern) == std::string::npos) continue;
    std::ostringstream slot;
    // Joined into one string first, because setw pads only the next item written.
    slot << symbols::ArrayName(s.array) << '[' << s.index << ']';
    out << std::left << std::setw(kSlotWidth) << slot.str() << ' ' << std::setw(kNameWidth)
        << s.name << ' ' << std::setw(kUnitWidth) << s.unit_of_measure << ' ';
    // Without a rule there is no range, so the filler ends the line unpadded.
    if (s.rule == nullptr) {
      out << symbols::FillerName(s.filler) << '\n';
    } else {
      out << std::setw(kFillerWidth) << symbols::FillerName(s.filler) << ' '
          << symbols::RangeText(s.rule->range) << '\n';
    }
  }
  for (const symbols::DesignName& d : symbols::DesignNames()) {
    if (!pattern.empty() && d.name.find(pattern) == std::string::npos) continue;
    // The first member's range stands for the whole design name, so members must not be empty.
    const symbols::Symbol* first = symbols::Find(d.members.front());
    std::string members;
    for (std::string_view m : d.members) members += (members.empty() ? "" : ", ") + std::string(m);
    out << std::left << std::setw(kSlotWidth) << "design" << ' ' << std::setw(kNameWidth) << d.name
        << ' ' << std::setw(kUnitWidth) << d.unit_of_measure << ' ' << std::setw(kFillerWidth)
        << "design name" << ' '
        << (first != nullptr && first->rule != nullptr ? symbols::RangeText(first->rule->range)
                                                       : "")
        << "  " << d.meaning << " (sets " << members << ")\n";
  }
  return kExitSuccess;
}

}  // namespace nerola::host
