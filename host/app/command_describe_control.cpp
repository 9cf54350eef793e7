// nerola describe --controllers DESCRIPTION: what each controller of a
// description reads and writes, and what level control and protection do.
#include <ostream>

#include "host/app/commands.h"
#include "host/app/exit_status.h"
#include "host/common/number_format.h"
#include "host/description/description.h"

namespace nerola::host {
namespace {

// The derivative time alone splits the PID kind: 0 gives "pi", 0.01 gives "pid".
const char* KindName(const ControllerSettings& c) {
  switch (c.kind) {
    case ControllerKind::kPid:
      return c.derivative_time > 0 ? "pid" : "pi";
    case ControllerKind::kOnOff:
      return "onoff";
    case ControllerKind::kFeedForward:
      return "feedforward";
  }
  // Reached only by a value outside the enumerators handled above, which then prints as an empty
  // kind.
  return "";
}

// A name "X" with unit "d" gives "X [d]"; without a unit the name stands alone, with no empty
// brackets.
std::string WithUnit(const symbols::Symbol& s) {
  return s.unit_of_measure.empty() ? s.name : s.name + " [" + std::string(s.unit_of_measure) + "]";
}

}  // namespace

int CommandDescribeControl(const std::string& file, std::ostream& out, std::ostream& err) {
  return ExitStatusOf(err, [&] {
    // Read before anything is printed, so a DescriptionError leaves `out` untouched.
    const Description d = ReadDescription(file);
    const ControlSettings& control = d.control;
    for (const ControllerSettings& c : control.controllers) {
      out << "controller " << c.name << " (" << KindName(c) << ", " << c.where.ToString() << ")\n";
      // A controller may have no measured symbol; its output and the symbol of each term are
      // dereferenced unconditionally and must be set.
      if (c.measured != nullptr) out << "  reads   " << WithUnit(*c.measured) << '\n';
      for (const ControlTerm& t : c.terms) {
        // Streamed at the stream's own precision, six digits by default: 0.12345678 shows as
        // 0.123457.
        out << "  reads   " << WithUnit(*t.symbol) << " x " << t.coefficient << '\n';
      }
      out << "  writes  " << WithUnit(*c.output) << " in [" << c.min_output << ", " << c.max_output
          << "]\n";
    }
    // The signal names are literals, not taken from the description; only the switch and the
    // margin are, so a change of signals must be repeated here.
    out << "level control: "
        << (control.level.enabled
                ? "reads AeratedTank.Qin, AeratedTank.SludgeDemand; writes AeratedTank.J1 "
                  "(permeate = net inflow - " +
                      FormatRoundTrip(control.level.margin) + " m3/d)"
                : std::string("off"))
        << '\n';
    out << "protection: "
        << (control.protection.enabled
                ? "reads AeratedTank.V, AeratedTank.Qin; cuts AeratedTank.J1 and "
                  "AeratedTank.SludgeDemand near V_Min"
                : "off (the run stops when the aerated tank drains to V_Min)")
        << '\n';
    return kExitSuccess;
  });
}

}  // namespace nerola::host
