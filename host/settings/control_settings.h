// How the plant is operated, as a description gives it: controllers that
// read any slot and write kernel-filled inputs, the aerated tank's level
// control and its low-level protection. The host evaluates all of it inside
// the integrated system, in the kernel's place; the plant library sees only
// the inputs written.
#ifndef NEROLA_HOST_SETTINGS_CONTROL_SETTINGS_H
#define NEROLA_HOST_SETTINGS_CONTROL_SETTINGS_H

#include <limits>
#include <string>
#include <vector>

#include "host/common/source_position.h"
#include "plant/symbols.h"

namespace nerola::host {

enum class ControllerKind {
  kPid,          // "pi" or "pid": u = Kp (e + 1/Ti int e + Td de/dt), e = set point - measured
  kOnOff,        // "onoff": two outputs, switching at two thresholds (hysteresis)
  kFeedForward,  // "feedforward": u = gain * (sum of coefficient * slot) + offset
};

// One slot a feed-forward reads, with its weight.
struct ControlTerm {
  const symbols::Symbol* symbol = nullptr;
  double coefficient = 1.0;
};

struct ControllerSettings {
  std::string name;
  SourcePosition where;  // the [[controller]] block
  ControllerKind kind = ControllerKind::kPid;
  const symbols::Symbol* output = nullptr;  // a kernel-filled input
  SourcePosition output_at;
  double min_output = -std::numeric_limits<double>::infinity();
  double max_output = std::numeric_limits<double>::infinity();

  // PI / PID and on/off: what is measured.
  const symbols::Symbol* measured = nullptr;
  // PI / PID.
  double set_point = 0.0;
  double gain = 1.0;               // output per unit of error
  double integral_time = 0.0;      // d; 0: no integral action
  double derivative_time = 0.0;    // d; 0: no derivative action
  double derivative_filter = 0.1;  // the derivative's filter time as a share of derivative_time
  // On/off: on when the measurement falls below `low` (on_below) and off
  // again above `high`; or the reverse with on_below false.
  double low = 0.0, high = 0.0;
  double on_output = 1.0, off_output = 0.0;
  bool on_below = true;
  // Feed-forward.
  std::vector<ControlTerm> terms;
  double offset = 0.0;
};

// The aerated tank's level: the permeate demand follows the tank's net
// inflow (inflow minus sludge withdrawal) less a margin, which leaves as
// overflow, so the volume holds. The host writes the filtration flux J1.
struct LevelControlSettings {
  bool enabled = false;
  double margin = 0.012;  // m3/d
  // The membrane's capacity as the highest filtration flux J1: beyond it
  // the inflow spills as overflow (a rain day). Unbounded by default.
  double max_flux = std::numeric_limits<double>::infinity();  // m3/(m2 d)
  SourcePosition where;
};

// At V_Min the aerated tank's outflow demands are cut so that it holds its
// volume, as a low-level cut-off does; off: the run stops there as drained.
struct ProtectionSettings {
  bool enabled = true;
};

struct ControlSettings {
  std::vector<ControllerSettings> controllers;
  LevelControlSettings level;
  ProtectionSettings protection;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SETTINGS_CONTROL_SETTINGS_H
