// What a run is given, as numbers: the values of the plant's slots, the
// series that drives some of its inputs, and the settings of the solver, the
// experiments and the outputs. The description reader fills these from a
// file; the loading, simulation and output layers read them and never see
// the file.
#ifndef NEROLA_HOST_SETTINGS_RUN_SETTINGS_H
#define NEROLA_HOST_SETTINGS_RUN_SETTINGS_H

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "host/common/source_position.h"
#include "plant/components.h"
#include "plant/symbols.h"

namespace nerola::host {

// Both experiments run on their own time axis from this day: the series'
// times and the waste timer's first cycle start are read against it.
inline constexpr double kRunStartDay = 0.0;

struct SlotValue {
  const symbols::Symbol* symbol;
  double value;
  SourcePosition where;
};

// Values for Params (by symbol), the kernel's initial States (tank masses
// already turned from volume and concentrations into g, lag vectors into
// g/d) and the kernel-filled AlgVars slots (constants; AlgVars[556], the
// first cycle start, among them).
struct PlantValues {
  std::vector<SlotValue> params;
  std::vector<SlotValue> states;
  std::vector<SlotValue> kernel_inputs;
};

// A time series of kernel-filled inputs: time in days, linear interpolation
// between rows, held constant outside the first and last row.
struct TimeSeries {
  std::string file;
  std::vector<double> times;                    // strictly increasing, d
  std::vector<const symbols::Symbol*> columns;  // kernel slots
  std::vector<std::vector<double>> values;      // values[column][row]
  std::vector<int> row_lines;                   // line of each row in the file

  // Where a time falls: between rows `lower` and `lower + 1` at `weight`, or
  // held at row `lower` outside the first and last row.
  struct Position {
    std::size_t lower = 0;
    double weight = 0;
    bool held = true;
  };
  // Found once per time, for all columns.
  Position Locate(double time) const;
  // The same, trying first the row interval `hint` found last time and the
  // one after it (a run's times mostly stay there or move on by one), and
  // searching only when neither holds the time; `hint` is updated.
  Position Locate(double time, std::size_t& hint) const;
  double ValueAt(std::size_t column, const Position& at) const {
    const std::vector<double>& v = values[column];
    if (at.held) return v[at.lower];
    return v[at.lower] + at.weight * (v[at.lower + 1] - v[at.lower]);
  }
  double ValueAt(std::size_t column, double time) const { return ValueAt(column, Locate(time)); }
};

struct SolverSettings {
  double relative_tolerance = 1e-6;
  // The absolute tolerance of the tanks' and lags' contents, as a
  // concentration: g/m3 (S_ALK: mol/m3), times the tank's water volume or
  // the lag's water flow. Far below any meaning of a concentration, and far
  // above the noise of the trace states, which would otherwise set the step.
  double concentration_floor = 1e-4;
  // Per component (H2O unused); NaN: the concentration_floor.
  std::array<double, kComponentCount> component_floors = UnsetFloors();
  // The other states' (water, integrals, energies, volumes): this times the
  // state's starting magnitude (at least 1).
  double absolute_tolerance = 1e-6;
  double max_step = 0.0;              // d; 0: no limit
  std::string linear_solver = "klu";  // "klu" (sparse) or "dense"

  double FloorOf(int component) const {
    return std::isnan(component_floors[component]) ? concentration_floor
                                                   : component_floors[component];
  }
  static std::array<double, kComponentCount> UnsetFloors() {
    std::array<double, kComponentCount> floors;
    floors.fill(std::numeric_limits<double>::quiet_NaN());
    return floors;
  }
};

struct SteadyStateSettings {
  double max_days = 400.0;
  // Largest relative change of a tank mass per day, over spans of whole waste
  // cycles that last at least a day.
  double tolerance = 1e-4;
};

struct DynamicSettings {
  double days = 14.0;
  bool start_from_steady_state = true;  // else from the description's initial state
};

// What a run may spend before it is stopped as failed: a run that crawls
// (steps far shorter than the plant's time scales), one that takes longer
// than anyone waits, one whose tables would fill the disk.
struct RunLimits {
  // Integrator steps per simulated day, counted once the run has taken
  // kGraceSteps (a start may crawl through a fast transient).
  double max_steps_per_day = 1e5;
  static constexpr long kGraceSteps = 20000;
  double max_wall_seconds = 600;  // for the whole command, all experiments
  double max_output_rows = 5e5;   // per results table; refused before the run
};

struct OutputSettings {
  double interval = 1.0 / 24.0;        // d
  std::vector<std::string> variables;  // symbol names or calculated-variable names
  SourcePosition interval_at;          // where the interval is set; line 0: the default
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SETTINGS_RUN_SETTINGS_H
