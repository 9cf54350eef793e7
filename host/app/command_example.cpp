// nerola example: prints the default description, to copy and edit; with
// --changes-only a description on the default plant that gives nothing yet,
// the values most often changed written as comments (the default's values).
#include <ostream>

#include "host/app/commands.h"
#include "host/common/number_format.h"
#include "host/description/description.h"
#include "plant/design_names.h"

namespace nerola::host {
namespace {

constexpr size_t kCommentColumn = 45;

// A commented entry: `# name = value          # unit, what it means`.
void Entry(std::ostream& out, const std::string& name, double value, std::string_view note) {
  std::string entry = "# " + name + " = " + FormatRoundTrip(value);
  entry.resize(std::max(entry.size() + 1, kCommentColumn), ' ');
  out << entry << "# " << note << '\n';
}

double DefaultValue(std::string_view table, std::string_view key) {
  return DefaultPlantNumber(table, key).value_or(0.0);
}

std::string Note(std::string_view name) {
  const symbols::DesignName* d = symbols::FindDesignName(name);
  return std::string(d->unit_of_measure) + ", " + std::string(d->meaning);
}

void ChangesOnly(std::ostream& out) {
  out << "# A plant on the default one (`nerola example` prints that whole): give\n"
         "# only what differs. Names are those of `nerola describe`, design names\n"
         "# (Temperature: all three tanks) among them; `nerola check --show-effective\n"
         "# FILE` prints the whole plant with the place each value was set.\n"
         "base = \"default\"\n\n"
         "[parameters]\n";
  Entry(out, "mu_AUT", DefaultValue("parameters", "mu_AUT"),
        "1/d, autotrophs' maximum growth rate");
  Entry(out, "\"AeratedTank.Volume\"", DefaultValue("initial.AeratedTank", "V"),
        Note("AeratedTank.Volume"));
  out << "\n[inputs]\n";
  Entry(out, "Temperature", DefaultValue("inputs", "AeratedTank.T_Kernel"), Note("Temperature"));
  Entry(out, "WasteFlow", DefaultValue("inputs", "WasteTimer.Output1"), Note("WasteFlow"));
  Entry(out, "\"OxygenController.SetPoint\"", DefaultValue("inputs", "OxygenController.SetPoint"),
        "g O2/m3, the dissolved oxygen aimed at");
  out << "\n[dynamic]\n";
  Entry(out, "days", DefaultValue("dynamic", "days"), "d, the Dynamic experiment's length");
}

}  // namespace

int CommandExample(bool changes_only, std::ostream& out) {
  if (changes_only) {
    ChangesOnly(out);
  } else {
    out << DefaultDescriptionText();
  }
  return kExitSuccess;
}

}  // namespace nerola::host
