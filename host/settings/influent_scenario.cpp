/*
 * Lays rain, storms and a temperature course over a dry-weather series and writes the result as
 * CSV text. The time grid is settled first: knots are added wherever a course bends, and the dry
 * columns are interpolated onto it. Events then change flow, concentrations and, where wanted, the
 * filtration flux row by row, and temperature columns are replaced or added last. Events draw from
 * one seeded generator in list order, so reordering them or changing the knots inside one changes
 * the later draws.
 */
#include "host/settings/influent_scenario.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string_view>

#include "host/common/number_format.h"
#include "host/common/source_position.h"

namespace nerola::host {
namespace {

constexpr double kHoursPerDay = 24.0;
constexpr std::string_view kInflowPrefix = "Municipality_1.Inflow(";
constexpr std::string_view kFlowColumn = "Municipality_1.Inflow(H2O)";

// A uniform number in [0, 1) from the generator's 53 high bits: the same
// sequence on every platform, unlike the library's distributions.
double Uniform(std::mt19937_64& engine) {
  // Shifting out the low 11 bits leaves an integer below 2^53, which a double holds exactly, so
  // the product cannot round up to 1.
  constexpr int kMantissaBits = 53;
  return static_cast<double>(engine() >> (64 - kMantissaBits)) * std::ldexp(1.0, -kMantissaBits);
}

// The flow column starts with the same prefix and has to be excluded, or the flow itself would be
// diluted.
bool IsConcentration(std::string_view name) {
  return name.substr(0, kInflowPrefix.size()) == kInflowPrefix && name != kFlowColumn;
}
bool IsParticulate(std::string_view name) {
  return IsConcentration(name) && name.substr(kInflowPrefix.size(), 2) == "X_";
}

// The rain's added flow at `times` (zero outside the event), m3/d, scaled so
// that its trapezoid integral is the event's volume.
std::vector<double> AddedFlow(const RainEvent& e, const std::vector<double>& times,
                              std::mt19937_64& engine) {
  const double end = e.start + e.duration;
  const double peak = e.start + kRainPeakShare * e.duration;
  std::vector<double> shape(times.size(), 0.0);
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double t = times[i];
    // Rows at the start and end stay zero and draw no random number.
    if (!(t > e.start && t < end)) continue;
    // With start 2 and duration 3 the peak is at day 3: day 2.5 gives 0.5 on the rise, day 4 gives
    // (5 - 4) / (5 - 3) = 0.5 on the fall.
    const double triangle = t <= peak ? (t - e.start) / (peak - e.start) : (end - t) / (end - peak);
    shape[i] = triangle * (1 + e.variability * (2 * Uniform(engine) - 1));
  }
  double integral = 0;
  for (std::size_t i = 0; i + 1 < times.size(); ++i) {
    // The trapezoid rule matches the linear interpolation between rows, so the flow as later read
    // adds up to the event's volume.
    integral += 0.5 * (shape[i] + shape[i + 1]) * (times[i + 1] - times[i]);
  }
  // Relies on a non-zero shape at some row inside the event; the peak knot from ApplyScenario
  // provides one even where the dry series has no row there.
  for (double& s : shape) s *= e.volume / integral;
  return shape;
}

}  // namespace

TimeSeries ApplyScenario(const TimeSeries& dry, const InfluentScenario& scenario,
                         double temperature, double flux_per_flow) {
  if (dry.times.empty())
    throw DescriptionError(scenario.file + ": the dry-weather series is empty");
  const double first = dry.times.front(), last = dry.times.back();
  std::vector<double> times = dry.times;
  for (const RainEvent& e : scenario.events) {
    if (e.start < first || e.start + e.duration > last) {
      std::ostringstream m;
      m << scenario.file << ": the " << (e.storm ? "storm" : "rain") << " from day " << e.start
        << " to " << e.start + e.duration << " lies outside the dry-weather series (days " << first
        << " to " << last << ")";
      throw DescriptionError(m.str());
    }
    times.push_back(e.start);
    times.push_back(e.start + kRainPeakShare * e.duration);
    times.push_back(e.start + e.duration);
    // The flush cannot outlast its event. The same capped end is computed again below, and both
    // must agree for the knot to fall on it.
    if (e.storm) times.push_back(e.start + std::min(e.duration, e.flush_hours / kHoursPerDay));
  }
  const TemperatureCourse& course = scenario.temperature;
  if (course.kind == TemperatureCourse::Kind::kStep) {
    times.push_back(course.day);
    times.push_back(course.day + course.ramp_hours / kHoursPerDay);
  }
  // Events may overlap or meet dry-weather rows, so the knots are sorted and equal ones dropped to
  // keep times strictly increasing.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());

  TimeSeries out;
  out.file = scenario.file;
  out.times = times;
  out.columns = dry.columns;
  out.values.assign(dry.columns.size(), std::vector<double>(times.size()));
  for (std::size_t i = 0; i < times.size(); ++i) {
    const TimeSeries::Position at = dry.Locate(times[i]);
    for (std::size_t c = 0; c < dry.columns.size(); ++c) out.values[c][i] = dry.ValueAt(c, at);
  }

  // The column count serves as the "not found" index.
  std::size_t flow = dry.columns.size(), flux = dry.columns.size();
  for (std::size_t c = 0; c < dry.columns.size(); ++c) {
    if (dry.columns[c]->name == kFlowColumn) flow = c;
    if (dry.columns[c]->name == kFiltrationFluxInput) flux = c;
  }
  // A series without the flux is run with the aerated tank's level control,
  // whose permeate follows the inflow by itself.
  const bool raise_flux = scenario.permeate_follows && flux != dry.columns.size();
  if (!scenario.events.empty()) {
    if (flow == dry.columns.size()) {
      throw DescriptionError(scenario.file + ": the dry-weather series has no column " +
                             std::string(kFlowColumn) + " for the rain to add to");
    }
    std::mt19937_64 engine(scenario.seed);
    std::vector<double> added(times.size(), 0.0);
    std::vector<double> flush(times.size(), 1.0);
    for (const RainEvent& e : scenario.events) {
      const std::vector<double> q = AddedFlow(e, times, engine);
      for (std::size_t i = 0; i < times.size(); ++i) added[i] += q[i];
      if (!e.storm) continue;
      const double flush_end = e.start + std::min(e.duration, e.flush_hours / kHoursPerDay);
      for (std::size_t i = 0; i < times.size(); ++i) {
        // Overlapping storms multiply their factors. The rows at both ends keep theirs, so
        // interpolation ramps the flush in and out between neighbouring rows.
        if (times[i] > e.start && times[i] < flush_end) flush[i] *= e.flush_factor;
      }
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double dry_flow = out.values[flow][i];
      const double wet_flow = dry_flow + added[i];
      // Skipping untouched rows leaves their dry-weather values exactly as they were.
      if (added[i] == 0 && flush[i] == 1) continue;
      // The dry-weather load in the wet-weather flow.
      const double dilution = wet_flow > 0 ? dry_flow / wet_flow : 1;
      for (std::size_t c = 0; c < dry.columns.size(); ++c) {
        const std::string& name = dry.columns[c]->name;
        if (!IsConcentration(name)) continue;
        // Dry flow 300 with 100 added gives a dilution of 0.75, so 40 becomes 30 and the load
        // stays 300 * 40 = 400 * 30. With a flush factor of 2 a particulate becomes 60.
        out.values[c][i] *= dilution * (IsParticulate(name) ? flush[i] : 1);
      }
      out.values[flow][i] = wet_flow;
      if (raise_flux) out.values[flux][i] += added[i] * flux_per_flow;
    }
  }

  if (course.kind != TemperatureCourse::Kind::kNone) {
    std::vector<double> t(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double day = times[i];
      if (course.kind == TemperatureCourse::Kind::kStep) {
        const double ramp = course.ramp_hours / kHoursPerDay;
        // Testing both ends first means a ramp of zero hours never reaches the division. From 15
        // to 11 over 24 hours starting at day 10, day 10.5 has share 0.5 and gives 13.
        const double share = day <= course.day          ? 0
                             : day >= course.day + ramp ? 1
                                                        : (day - course.day) / ramp;
        t[i] = temperature + share * (course.to - temperature);
      } else {
        // Evaluated only at the existing rows, as this course adds no knots; the curve is linear
        // between them.
        t[i] = course.mean + course.amplitude * std::cos(2 * std::numbers::pi *
                                                         (day - course.warmest_day) / kDaysPerYear);
      }
    }
    for (const char* input : kTankTemperatureInputs) {
      const symbols::Symbol* s = symbols::Find(input);
      auto at = std::find(out.columns.begin(), out.columns.end(), s);
      if (at == out.columns.end()) {
        // Column and values are appended together because they are matched by index.
        out.columns.push_back(s);
        out.values.push_back(t);
      } else {
        out.values[at - out.columns.begin()] = t;
      }
    }
  }
  return out;
}

// Columns and values are walked in the same order, so each number falls under its own heading.
std::string SeriesCsv(const TimeSeries& series) {
  std::string text = "time [d]";
  for (const symbols::Symbol* s : series.columns) {
    text += ',';
    text += s->name;
    text += " [";
    text += s->unit_of_measure;
    text += ']';
  }
  text += '\n';
  for (std::size_t i = 0; i < series.times.size(); ++i) {
    text += FormatRoundTrip(series.times[i]);
    for (const std::vector<double>& column : series.values) {
      text += ',';
      text += FormatRoundTrip(column[i]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace nerola::host
