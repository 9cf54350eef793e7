// Scenarios over a dry-weather series: rain keeps the dry-weather rows
// outside its event and the dry-weather load at every row inside, and adds
// exactly its volume; a storm's first flush raises the particulates; the
// temperature follows its course; the same seed gives the same series.
#include "host/settings/influent_scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/common/source_position.h"

namespace nerola::host {
namespace {

// Runs ApplyScenario on one small synthetic series and compares the rows it returns with the dry
// series read at the same times, so the checks do not depend on which rows the result holds. Dry
// and Rain build the inputs, and Trapezoid turns the added flow back into a volume. The factor
// below links that added flow to the flux in the last column.
constexpr double kFluxPerFlow = 1e-3;  // m3/(m2 d) per m3/d
// The tests address these by index: 0 is the flow, 1 a soluble and 2 a particulate concentration,
// 3 the flux that follows the flow.
constexpr const char* kColumns[] = {"Municipality_1.Inflow(H2O)", "Municipality_1.Inflow(S_NH)",
                                    "Municipality_1.Inflow(X_S)", "AeratedTank.J1"};

// Hourly rows over two days: flow and concentrations with a daily swing.
TimeSeries Dry() {
  TimeSeries s;
  s.file = "dry.csv";
  for (const char* name : kColumns) s.columns.push_back(symbols::Find(name));
  s.values.resize(s.columns.size());
  // Hour 48 is included, giving 49 rows, so the series ends exactly on day 2.
  for (int h = 0; h <= 48; ++h) {
    const double t = h / 24.0;
    s.times.push_back(t);
    // One period a day: at day 0.25 the swing is 1, giving flow 550, S_NH 35, X_S 110 and flux
    // 0.5. The flow never falls below 350, so the dry loads stay positive.
    const double swing = std::sin(2 * std::numbers::pi * t);
    s.values[0].push_back(450 + 100 * swing);
    s.values[1].push_back(30 + 5 * swing);
    s.values[2].push_back(130 - 20 * swing);
    s.values[3].push_back(0.4 + 0.1 * swing);
  }
  return s;
}

// Testing i + 1 against the size keeps an empty series from wrapping the unsigned index; fewer
// than two points give 0.
double Trapezoid(const std::vector<double>& t, const std::vector<double>& v) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) sum += 0.5 * (v[i] + v[i + 1]) * (t[i + 1] - t[i]);
  return sum;
}

InfluentScenario Rain(double start, double duration, double volume) {
  InfluentScenario s;
  s.file = "rain.toml";
  s.seed = 5;
  RainEvent e;
  e.start = start;
  e.duration = duration;
  e.volume = volume;
  s.events.push_back(e);
  return s;
}

TEST(Influent, RainConservesTheDryWeatherLoadsAndAddsItsVolume) {
  const TimeSeries dry = Dry();
  // Starting and ending between rows, and on rows.
  for (const auto& [start, duration] : {std::pair{0.51, 0.33}, std::pair{0.5, 0.25}}) {
    SCOPED_TRACE(testing::Message() << "rain from day " << start);
    // The first event runs from hour 12.24 to 20.16, between the hourly rows; the second from hour
    // 12 to 18, on them.
    const InfluentScenario scenario = Rain(start, duration, 300);
    const TimeSeries wet = ApplyScenario(dry, scenario, 15, kFluxPerFlow);
    ASSERT_EQ(wet.columns, dry.columns);
    std::vector<double> added(wet.times.size());
    for (std::size_t i = 0; i < wet.times.size(); ++i) {
      const double t = wet.times[i];
      const TimeSeries::Position at = dry.Locate(t);
      const double q_dry = dry.ValueAt(0, at);
      added[i] = wet.values[0][i] - q_dry;
      // Strict at both ends: a row exactly on an edge counts as outside and must still equal the
      // dry weather.
      const bool inside = t > start && t < start + duration;
      if (!inside) {
        // Outside the event every value is the dry weather's, to the bit.
        for (std::size_t c = 0; c < dry.columns.size(); ++c)
          EXPECT_EQ(wet.values[c][i], dry.ValueAt(c, at)) << "day " << t << " column " << c;
        continue;
      }
      EXPECT_GT(added[i], 0) << "day " << t;
      // Load is concentration times flow. With 30 g/m3 in 450 m3/d, adding 150 m3/d must dilute to
      // 22.5 g/m3, leaving 13500 g/d.
      for (std::size_t c : {1, 2}) {
        const double load = dry.ValueAt(c, at) * q_dry;
        EXPECT_NEAR(wet.values[c][i] * wet.values[0][i], load, 1e-12 * load) << "day " << t;
      }
      // The flux rises with the added water only: 100 m3/d more adds 0.1.
      EXPECT_NEAR(wet.values[3][i], dry.ValueAt(3, at) + added[i] * kFluxPerFlow, 1e-12);
    }
    EXPECT_NEAR(Trapezoid(wet.times, added), 300, 1e-9);
    // The same seed, the same rain; another seed, another course.
    EXPECT_EQ(ApplyScenario(dry, scenario, 15, kFluxPerFlow).values, wet.values);
    InfluentScenario reseeded = scenario;
    reseeded.seed = 6;
    EXPECT_NE(ApplyScenario(dry, reseeded, 15, kFluxPerFlow).values, wet.values);
  }
}

TEST(Influent, StormFlushesParticulatesThenDilutes) {
  const TimeSeries dry = Dry();
  InfluentScenario scenario = Rain(0.5, 0.25, 200);
  scenario.events[0].storm = true;
  scenario.events[0].flush_hours = 2;
  scenario.events[0].flush_factor = 3;
  const TimeSeries wet = ApplyScenario(dry, scenario, 15, kFluxPerFlow);
  std::vector<double> added(wet.times.size());
  for (std::size_t i = 0; i < wet.times.size(); ++i) {
    const double t = wet.times[i];
    const double q_dry = dry.ValueAt(0, t);
    added[i] = wet.values[0][i] - q_dry;
    // Skips the load checks outside the event, but only after the added flow is stored, since the
    // volume sum needs every row.
    if (!(t > 0.5 && t < 0.75)) continue;
    // The flush lasts from day 0.5 to about 0.583; a row exactly at its end is already back to
    // factor 1.
    const double flush = t < 0.5 + 2 / 24.0 ? 3 : 1;
    EXPECT_NEAR(wet.values[2][i] * wet.values[0][i], flush * dry.ValueAt(2, t) * q_dry,
                1e-9 * q_dry * dry.ValueAt(2, t))
        << "day " << t;
    // Solubles only diluted.
    EXPECT_NEAR(wet.values[1][i] * wet.values[0][i], dry.ValueAt(1, t) * q_dry, 1e-9 * q_dry * 30);
  }
  EXPECT_NEAR(Trapezoid(wet.times, added), 200, 1e-9);
}

TEST(Influent, TemperatureCourses) {
  const TimeSeries dry = Dry();
  InfluentScenario scenario;
  scenario.file = "cold.toml";
  scenario.temperature.kind = TemperatureCourse::Kind::kStep;
  scenario.temperature.day = 1.01;
  scenario.temperature.to = 12;
  scenario.temperature.ramp_hours = 6;
  const TimeSeries cold = ApplyScenario(dry, scenario, 15, kFluxPerFlow);
  // The three temperature columns are appended after the dry ones, so they start at index
  // dry.columns.size().
  ASSERT_EQ(cold.columns.size(), dry.columns.size() + 3);
  EXPECT_EQ(cold.columns.back()->name, "AeratedTank.T_Kernel");
  EXPECT_EQ(cold.ValueAt(dry.columns.size(), 1.0), 15);
  EXPECT_EQ(cold.ValueAt(dry.columns.size() + 2, 1.01), 15);
  // Halfway through the 6 h ramp from 15 to 12: 15 - 3 · 3/6 = 13.5.
  EXPECT_NEAR(cold.ValueAt(dry.columns.size() + 2, 1.01 + 3 / 24.0), 13.5, 1e-12);
  EXPECT_EQ(cold.ValueAt(dry.columns.size() + 1, 1.01 + 6 / 24.0), 12);
  EXPECT_EQ(cold.ValueAt(dry.columns.size(), 2.0), 12);

  scenario.temperature.kind = TemperatureCourse::Kind::kSeasonal;
  scenario.temperature.mean = 14;
  scenario.temperature.amplitude = 4;
  scenario.temperature.warmest_day = 1;
  const TimeSeries seasonal = ApplyScenario(dry, scenario, 15, kFluxPerFlow);
  // On the warmest day the course peaks at mean plus amplitude, 14 + 4, whatever the base
  // temperature of 15.
  EXPECT_NEAR(seasonal.ValueAt(dry.columns.size(), 1.0), 18, 1e-12);
}

TEST(Influent, AnEventOutsideTheSeriesIsAnError) {
  try {
    // The event starts inside the series but would end on day 2.4, past its last row.
    ApplyScenario(Dry(), Rain(1.9, 0.5, 10), 15, kFluxPerFlow);
    FAIL() << "no error";
  } catch (const DescriptionError& e) {
    EXPECT_STREQ(e.what(),
                 "rain.toml: the rain from day 1.9 to 2.4 lies outside the dry-weather series "
                 "(days 0 to 2)");
  }
}

}  // namespace
}  // namespace nerola::host
