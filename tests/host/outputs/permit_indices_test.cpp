// The permit's figures and the indices on constructed effluents whose
// values and totals are worked out by hand, the evaluation window starting
// inside a rising piece (days 7 to 14 of a 14-day run).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/outputs/indices.h"
#include "host/outputs/permit_results.h"

namespace nerola::host {
namespace {

constexpr double kExact = 1e-12;

// NH4-N, g/m3: up to 5 on day 8, a bump to 3 on day 12; the flow doubles at
// day 12. At day 7 (the window's start) the value is 3 on its way up.
const std::vector<double> kTimes = {0, 6, 8, 10, 11, 12, 14};
const std::vector<double> kNh4 = {1, 1, 5, 1, 1, 3, 1};
const std::vector<double> kFlow = {2, 2, 2, 2, 2, 4, 2};
constexpr time_criteria::Window kLastWeek = {7, 14};

PermitLimit Limit(PermitCriterion criterion, double value, double percentile = 0,
                  double hours = 0) {
  PermitLimit l;
  l.quantity = "NH4-N";
  l.flow_weighted = true;
  l.criterion = criterion;
  l.value = value;
  l.percentile = percentile;
  l.hours = hours;
  return l;
}

TEST(Permit, LimitsOverTheLastWeekAgainstHandValues) {
  struct Case {
    const char* what;
    PermitLimit limit;
    time_criteria::Window window;
    PermitResult expected;
  };
  // Pieces from day 7: 3→5, 5→1, 1, 1→3, 3→1 (1, 2, 1, 1, 2 d).
  const Case cases[] = {
      // ∫ v·Q = 8 + 12 + 2 + 7 + 14 = 43 over ∫ Q = 2 + 4 + 2 + 3 + 6 = 17.
      // Above 2 from day 7 (the edge) to 9.5 and from 11.5 to 13: 4 of 7 d.
      {"average",
       Limit(PermitCriterion::kAverage, 2),
       kLastWeek,
       {43.0 / 17, false, 400.0 / 7, 2, 60}},
      // At or below 3: 5 d; above 3 only the first two pieces, 1 d per unit:
      // 6.65 d at 4.65. Above 4 from day 7.5 to 8.5.
      {"95th percentile",
       Limit(PermitCriterion::kPercentile, 4, 95),
       kLastWeek,
       {4.65, false, 100.0 / 7, 1, 24}},
      // Median: at or below 1 the flat day, then 2 d per unit: 3.5 d at 2.25.
      // Above 3 from day 7 to 9.
      {"median",
       Limit(PermitCriterion::kPercentile, 3, 50),
       kLastWeek,
       {2.25, true, 200.0 / 7, 1, 48}},
      // The maximum equals the limit: met, and never above it.
      {"maximum at the limit", Limit(PermitCriterion::kMaximum, 5), kLastWeek, {5, true, 0, 0, 0}},
      // The window starts on the falling piece: its maximum is the edge's 4,
      // above 3.5 until day 8.75.
      {"maximum at the window's start",
       Limit(PermitCriterion::kMaximum, 3.5),
       {8.5, 14},
       {4, false, 100.0 * 0.25 / 5.5, 1, 6}},
      // Above 4 for 1 d = 24 h, as many as allowed.
      {"hours above",
       Limit(PermitCriterion::kHoursAbove, 4, 0, 24),
       kLastWeek,
       {24, true, 100.0 / 7, 1, 24}},
      {"hours above, fewer allowed",
       Limit(PermitCriterion::kHoursAbove, 4, 0, 23.5),
       kLastWeek,
       {24, false, 100.0 / 7, 1, 24}},
      // The whole run: ∫ v·Q = 12 + 12 + 35, ∫ Q = 12 + 4 + 15; the flat first
      // 6 d at 1 bring the average below the limit. Above 2 from day 6.5 to
      // 9.5 and 11.5 to 13.
      {"average over the run",
       Limit(PermitCriterion::kAverage, 2),
       {0, 14},
       {59.0 / 31, true, 100.0 * 4.5 / 14, 2, 72}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PermitResult r = JudgeLimit(c.limit, {kTimes, kNh4}, kFlow, c.window);
    EXPECT_NEAR(r.value, c.expected.value, kExact);
    EXPECT_EQ(r.met, c.expected.met);
    EXPECT_NEAR(r.violation_percent, c.expected.violation_percent, kExact);
    EXPECT_EQ(r.violations, c.expected.violations);
    EXPECT_NEAR(r.longest_hours, c.expected.longest_hours, 1e-10);
  }
}

TEST(Permit, AnAverageOfAnyOtherSymbolIsByTime) {
  PermitLimit l = Limit(PermitCriterion::kAverage, 2);
  l.flow_weighted = false;
  // ∫ v dt from day 7: 4 + 6 + 1 + 2 + 4 = 17 over 7 d.
  EXPECT_NEAR(JudgeLimit(l, {kTimes, kNh4}, kFlow, kLastWeek).value, 17.0 / 7, kExact);
}

TEST(Permit, AWindowWithoutTimeMeetsNothing) {
  const PermitResult r =
      JudgeLimit(Limit(PermitCriterion::kMaximum, 5), {kTimes, kNh4}, kFlow, {20, 27});
  EXPECT_TRUE(std::isnan(r.value));
  EXPECT_FALSE(r.met);
}

// Three samples a day apart; the effluent flow rises from 100 to 300 m3/d
// at fixed concentrations, the energies grow evenly.
struct Channels {
  std::vector<double> times = {0, 1, 2};
  std::array<std::vector<double>, kIndexChannelCount> values;
  Channels() {
    auto set = [&](IndexChannel c, std::vector<double> v) { values[c] = std::move(v); };
    auto constant = [&](IndexChannel c, double v) { values[c] = {v, v, v}; };
    set(kEffluentFlow, {100, 200, 300});
    constant(kEffluentTss, 1);
    constant(kEffluentCod, 20);
    constant(kEffluentBod, 2);
    constant(kEffluentTkn, 1);
    constant(kEffluentNitrate, 5);
    constant(kEffluentTp, 0.5);
    constant(kWasteFlow, 5);
    constant(kWasteTss, 8000);
    constant(kWasteCod, 6000);
    set(kAerationEnergy, {1000, 1050, 1100});
    set(kPumpingEnergy, {0, 20, 40});
    set(kMixingEnergy, {5, 15, 25});
    constant(kOxygenTransferred, 80000);
    constant(kInfluentN, 10000);
    constant(kInfluentP, 2000);
    set(kEffluentN, {500, 600, 700});
    constant(kEffluentP, 50);
    constant(kNitrogenGasFormed, 5000);
  }
  IndexSeries Series() const {
    IndexSeries s;
    s.times = times;
    for (int c = 0; c < kIndexChannelCount; ++c) s.channels[c] = values[c];
    return s;
  }
};

double IndexOf(const std::vector<IndexValue>& list, std::string_view name) {
  for (const IndexValue& v : list) {
    if (v.name == name) return v.value;
  }
  ADD_FAILURE() << "no index " << name;
  return NAN;
}

TEST(Indices, ConstructedEffluentWithKnownTotals) {
  const Channels channels;
  struct Case {
    time_criteria::Window window;
    double mean_flow, effluent_n;
  };
  for (const Case& c : {Case{{0, 2}, 200, 600}, Case{{1, 2}, 250, 650}}) {
    SCOPED_TRACE(testing::Message() << "from day " << c.window.start);
    const std::vector<IndexValue> list = ComputeIndices(channels.Series(), c.window, {});
    // Pollution units per m3: 2·1 + 20 + 2·2 + 30·1 + 10·5 + 50·0.5 = 131 g.
    EXPECT_NEAR(IndexOf(list, "EQI"), 131 * c.mean_flow / 1000, kExact);
    EXPECT_NEAR(IndexOf(list, "SludgeProductionTSS"), 40, kExact);
    EXPECT_NEAR(IndexOf(list, "SludgeProductionCOD"), 30, kExact);
    EXPECT_NEAR(IndexOf(list, "AerationEnergy"), 50, kExact);
    EXPECT_NEAR(IndexOf(list, "PumpingEnergy"), 20, kExact);
    EXPECT_NEAR(IndexOf(list, "MixingEnergy"), 10, kExact);
    // 50 + 20 + 10 kWh/d and 5·40 kg TSS/d.
    EXPECT_NEAR(IndexOf(list, "OCI"), 280, kExact);
    // 0.15·80 + 0.3·40 per day over the mean flow.
    EXPECT_NEAR(IndexOf(list, "CostPerVolume"), 24 / c.mean_flow, kExact);
    EXPECT_NEAR(IndexOf(list, "OxygenDemand"), 80, kExact);
    EXPECT_NEAR(IndexOf(list, "NitrogenRemoved"), (10000 - c.effluent_n) / 1000, kExact);
    EXPECT_NEAR(IndexOf(list, "NitrogenDenitrified"), 5, kExact);
    EXPECT_NEAR(IndexOf(list, "PhosphorusRemoved"), 1.95, kExact);
  }
}

TEST(Indices, WeightsAndPricesAreTheSettings) {
  IndexSettings s;
  s.eqi_tss = s.eqi_cod = s.eqi_bod = s.eqi_tkn = s.eqi_no3 = 0;
  s.eqi_tp = 1;
  s.oci_aeration = 2;
  s.oci_pumping = s.oci_mixing = s.oci_sludge = 0;
  s.energy_price = 1;
  s.sludge_price = 0;
  const std::vector<IndexValue> list = ComputeIndices(Channels().Series(), {0, 2}, s);
  EXPECT_NEAR(IndexOf(list, "EQI"), 0.5 * 200 / 1000, kExact);
  EXPECT_NEAR(IndexOf(list, "OCI"), 100, kExact);
  EXPECT_NEAR(IndexOf(list, "CostPerVolume"), 80.0 / 200, kExact);
}

}  // namespace
}  // namespace nerola::host
