// A weather and temperature scenario laid over a dry-weather influent
// series: rain (water added over a start and a duration, the dry-weather
// loads diluted into it), storm (rain whose first hours flush the sewer's
// settled solids) and a temperature course of the three tanks. `nerola
// influent` reads one from a TOML file and writes the series it makes.
#ifndef NEROLA_HOST_SETTINGS_INFLUENT_SCENARIO_H
#define NEROLA_HOST_SETTINGS_INFLUENT_SCENARIO_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/settings/run_settings.h"

namespace nerola::host {

// The course of the added flow over an event is a triangle rising to its
// peak at a third of the duration and falling to zero at its end, its value
// at each knot inside varied by a seeded factor in [1 − variability,
// 1 + variability]; scaled so that the added water is `volume` exactly.
struct RainEvent {
  double start = 0;     // d
  double duration = 0;  // d
  double volume = 0;    // m3 of rain water added over the event
  double variability = 0.3;
  // A storm: over the first `flush_hours` the particulate concentrations
  // (X_*) of the diluted influent are `flush_factor` times as high.
  double flush_hours = 0;
  double flush_factor = 1;
  bool storm = false;
};
inline constexpr double kRainPeakShare = 1.0 / 3.0;  // of the duration

struct TemperatureCourse {
  enum class Kind { kNone, kStep, kSeasonal } kind = Kind::kNone;
  // Step: from the description's temperature to `to` at `day`, over `ramp_hours`.
  double day = 0, to = 0, ramp_hours = 1;
  // Seasonal: mean + amplitude·cos(2π (t − warmest_day) / 365).
  double mean = 0, amplitude = 0, warmest_day = 0;
};
inline constexpr double kDaysPerYear = 365.0;
// The kernel inputs that carry the tanks' temperature, degC.
inline constexpr const char* kTankTemperatureInputs[] = {
    "AnaerobicTank.T_Kernel", "AnoxicTank.T_Kernel", "AeratedTank.T_Kernel"};

struct InfluentScenario {
  std::string file;                   // the scenario's own path, for messages
  std::filesystem::path description;  // the plant whose series is the dry weather; empty: default
  std::uint64_t seed = 1;
  // The membrane's filtration flux (the series' AeratedTank.J1) raised with
  // the added flow, so that the permeate takes the rain water and the
  // aerated tank does not spill its mixed liquor. Only where the series holds
  // that flux: without it the tank's level control makes the permeate follow.
  bool permeate_follows = true;
  std::vector<RainEvent> events;
  TemperatureCourse temperature;
};

// The dry-weather series with the scenario's events and temperature laid
// over it: rows at the dry-weather times and at the events' start, peak,
// flush end and end (and the temperature step's two knots). Outside the
// events the rows are the dry-weather ones; inside, flow·concentration at
// every row is the dry-weather load. `temperature` is the tanks' temperature
// without a course (the description's); `flux_per_flow` the filtration flux
// that passes 1 m3/d more permeate, m3/(m2 d) per m3/d (Σw / (A·w1)), used
// when the permeate follows. Throws DescriptionError for an event outside
// the series.
TimeSeries ApplyScenario(const TimeSeries& dry, const InfluentScenario& scenario,
                         double temperature, double flux_per_flow);
inline constexpr const char* kFiltrationFluxInput = "AeratedTank.J1";

// The series as a CSV file the description reader reads ("time [d]", then
// "name [unit]" per column), every number written to read back exactly.
std::string SeriesCsv(const TimeSeries& series);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SETTINGS_INFLUENT_SCENARIO_H
