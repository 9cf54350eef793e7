// Names for the design quantities the plant keeps in several slots, or in a
// place other than the parameters and kernel inputs: "Temperature" for the
// three tanks' temperatures, "AeratedTank.Volume" for the aerated tank's
// starting volume. A description, a study and the Python module accept them
// where they accept a symbol name; `nerola describe` lists them.
#ifndef NEROLA_PLANT_DESIGN_NAMES_H
#define NEROLA_PLANT_DESIGN_NAMES_H

#include <span>
#include <string_view>

namespace nerola::symbols {

struct DesignName {
  std::string_view name;
  std::string_view unit_of_measure;
  std::string_view meaning;
  // What the name sets: symbol names of parameters or of kernel inputs (one
  // kind per name, all with the unit above), or one place of a description
  // ("initial.<unit>.<key>").
  std::span<const std::string_view> members;
};

std::span<const DesignName> DesignNames();
// The design name `name`; null when it is none.
const DesignName* FindDesignName(std::string_view name);

// A member that is a place of a description rather than a symbol.
constexpr bool IsDescriptionPlace(std::string_view member) {
  return member.starts_with("initial.");
}

}  // namespace nerola::symbols

#endif  // NEROLA_PLANT_DESIGN_NAMES_H
