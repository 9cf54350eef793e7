/*
 * Simulates the plant once at the chosen parameter values, adds normal noise and formats the
 * result as CSV text of the layout the measurement reader expects. The plant is built around
 * template series that carry only the output times, and its flat output vector is then regrouped
 * by file. Nothing is written to disk here.
 */
#include "host/fit/synthetic.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "host/common/number_format.h"
#include "host/description/description.h"
#include "host/study/design.h"

namespace nerola::host::fit {

std::map<std::string, std::string> SyntheticMeasurements(const FitFile& fit, const DynamicRun& run,
                                                         std::uint64_t seed) {
  // The rows of the Dynamic run: a template series per measured quantity.
  const Description base =
      fit.description.empty() ? DefaultDescription() : ReadDescription(fit.description);
  const double days = fit.days.value_or(base.dynamic.days);
  const double interval = base.output.interval;
  std::vector<double> times;
  // Times are multiples of the interval, so rounding does not build up. The tolerance keeps the
  // last row: 3 * 0.1 comes out just above 0.3, yet a run of 0.3 days must still get four rows.
  for (long k = 0; static_cast<double>(k) * interval <= days * (1 + 1e-12); ++k)
    times.push_back(static_cast<double>(k) * interval);
  std::vector<MeasuredSeries> series;
  for (const MeasuredSpec& spec : fit.measured) {
    MeasuredSeries s;
    s.name = spec.name;
    s.file = spec.file.string();
    s.times = times;
    // Placeholders of matching length; the noise below takes its deviation from the fit file, not
    // from these.
    s.values.assign(times.size(), 0.0);
    s.sds.assign(times.size(), 1.0);
    s.lines.assign(times.size(), 0);
    series.push_back(s);
  }
  FitPlant plant(fit, series, run);
  std::vector<double> values = plant.start();
  for (size_t j = 0; j < fit.parameters.size(); ++j) {
    if (fit.parameters[j].synthetic) values[j] = *fit.parameters[j].synthetic;
  }
  if (const auto problem = plant.Check(values)) throw DescriptionError(*problem);
  const study::RunOutcome outcome = plant.Run(values);
  if (outcome.status != study::RunStatus::kOk)
    throw std::runtime_error("the run at the synthetic values failed: " + outcome.message);

  // One file may hold several series: their columns side by side.
  study::Random random(seed);
  // The Box-Muller transform, which uses up two uniform draws per normal number.
  auto normal = [&random] {
    return std::sqrt(-2 * std::log(random.Uniform())) *
           std::cos(2 * std::numbers::pi * random.Uniform());
  };
  // The map orders files by path, and noise is drawn file by file, row by row, then series by
  // series. Changing that order changes the data a given seed yields.
  std::map<std::string, std::vector<size_t>> by_file;
  for (size_t s = 0; s < fit.measured.size(); ++s)
    by_file[fit.measured[s].file.string()].push_back(s);
  std::map<std::string, std::string> files;
  for (const auto& [file, members] : by_file) {
    std::string text = "time [d]";
    // Quoted, so that a comma in a column's name does not split the header cell.
    for (size_t s : members) text += ",\"" + fit.measured[s].column + "\"";
    text += '\n';
    for (size_t k = 0; k < times.size(); ++k) {
      text += FormatRoundTrip(times[k]);
      for (size_t s : members) {
        const MeasuredSpec& spec = fit.measured[s];
        // Outputs lie series after series: with 3 times, row 2 of series 1 is at 1 * 3 + 2 = 5.
        const double simulated = outcome.outputs[s * times.size() + k];
        const double sd = std::hypot(spec.sd, spec.relative_error * simulated);
        text += "," + FormatSignificant(simulated + sd * normal(), 8);
      }
      text += '\n';
    }
    files[file] = text;
  }
  return files;
}

}  // namespace nerola::host::fit
