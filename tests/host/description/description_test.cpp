// The embedded default plant and what the reader turns a description into:
// parameter values, initial masses and lag vectors, kernel inputs, settings.
#include "host/description/description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/host/description/description_support.h"

namespace nerola::host {
namespace {

using testing::EditedDefault;
using testing::Parse;
using testing::ValueOf;

const Description& Default() {
  static const Description d = DefaultDescription();
  return d;
}

// Values of the verified default plant as documented, a sample from every kind of slot.
struct Expected {
  const char* name;
  double value;
};

TEST(DefaultPlant, ParametersAreThoseOfTheVerifiedOperatingPoint) {
  const Expected expected[] = {
      {"K_A", 4},
      {"mu_H", 6},
      {"theta_mu_AUT", 1.1107},
      {"i_P_S_I", 0},
      {"Y_AUT", 0.24},
      {"V_Min_Aerated", 76},
      {"K_NO3", 0.5},
      {"AnaerobicTank.Vol", 40},
      {"AnoxicTank.MixingIntensity", 0.12},
      {"Permeate_1.i_N_X_S", 0.04},
      {"AnoxicRecycleLag.TimeConstant", 0.001},
      {"SludgeRecycleLag.TimeConstant", 0.001},
      {"AeratedTank.PassFraction", 0},
      {"AeratedTank.PermeatePumpPressure", 30000},
      {"AeratedTank.PermeatePumpEfficiency", 0.6},
      {"AeratedTank.SludgeEnergyPerVolume", 0.008},
      {"SludgeSplitter.EnergyPerVolume", 0.05},
      {"AnoxicSplitter.EnergyPerVolume", 0.004},
      {"Waste_1.i_P_X_I", 0.01},
      {"AeratedTank.SpecificVolume(X_TSS)", 0},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(ValueOf(Default().params, e.name), e.value) << e.name;
  }
}

TEST(DefaultPlant, InitialMassesAreConcentrationTimesVolume) {
  constexpr double kWaterPerM3 = 1e6;  // g of water per m3
  const Expected expected[] = {
      {"AnaerobicTank.M(H2O)", 40 * kWaterPerM3},
      {"AnaerobicTank.M(X_H)", 1600.0 * 40},
      {"AnaerobicTank.M(X_TSS)", 4335.2 * 40},
      {"AnoxicTank.M(S_ALK)", 5.5 * 40},  // mol/m3 times m3
      {"AnoxicTank.M(X_TSS)", 8657.733333333334 * 40},
      {"AeratedTank.M(H2O)", 80 * kWaterPerM3},
      {"AeratedTank.M(S_O)", 2.0 * 80},
      {"AeratedTank.M(X_PAO)", 800.0 * 80},
      {"AeratedTank.M(X_MeP)", 0},
      // Lags: flow vectors in g/d at the sending tank's concentrations.
      {"AnoxicRecycleLag.State(H2O)", 675 * kWaterPerM3},
      {"AnoxicRecycleLag.State(S_NO)", 1.0 * 675},
      {"AnoxicRecycleLag.State(X_H)", 3200.0 * 675},
      {"SludgeRecycleLag.State(H2O)", 1350 * kWaterPerM3},
      {"SludgeRecycleLag.State(S_NH)", 1.0 * 1350},
      {"SludgeRecycleLag.State(X_TSS)", 10822.0 * 1350},
  };
  for (const Expected& e : expected) {
    EXPECT_DOUBLE_EQ(ValueOf(Default().states, e.name), e.value) << e.name;
  }
}

TEST(DefaultPlant, KernelInputsAreTheConstantOperatingSettings) {
  const Expected expected[] = {
      {"Municipality_1.Inflow(H2O)", 450},
      {"Municipality_1.Inflow(S_PO)", 3.6},
      {"Municipality_1.Inflow(X_TSS)", 180},
      {"AnoxicSplitter.Demand", 675},
      {"AeratedTank.SludgeDemand", 1356},
      {"WasteTimer.Duration1", 0.25},
      {"WasteTimer.Output2", 6},
      {"WasteTimer.CycleStart", 0},
      {"AnoxicTank.T_Kernel", 15},
      {"AnaerobicTank.KLa_Kernel", 0},
      {"AeratedTank.J1", 0.4111},
      {"AeratedTank.w1", 9},
      {"AeratedTank.w2", 1},
      {"AeratedTank.MembraneArea", 1200},
      {"OxygenController.Bias", 125},
      {"OxygenController.IntegralTime", 0.002},
      {"OxygenController.MaxOutput", 360},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(ValueOf(Default().kernel_inputs, e.name), e.value) << e.name;
  }
}

// Whatever the plant reads must be filled: each kernel slot, each loaded
// parameter and each loaded state exactly once, and nothing the plant
// computes itself when the run starts.
TEST(DefaultPlant, EverySlotThePlantReadsHasExactlyOneValue) {
  std::map<const symbols::Symbol*, int> count;
  for (const auto* list : {&Default().params, &Default().states, &Default().kernel_inputs}) {
    for (const SlotValue& v : *list) ++count[v.symbol];
  }
  for (const symbols::Symbol& s : symbols::All()) {
    const bool kernel = symbols::IsKernelInput(s.array, s.filler);
    const bool loaded = (s.array == layout::Array::Params || s.array == layout::Array::States) &&
                        s.filler == layout::Filler::Loaded;
    if (kernel || loaded) {
      EXPECT_EQ(count[&s], 1) << s.name;
    } else if (s.array == layout::Array::Params) {
      EXPECT_EQ(count[&s], 0) << s.name << " is " << symbols::FillerName(s.filler);
    }
  }
  EXPECT_EQ(Default().kernel_inputs.size(), static_cast<size_t>(layout::kKernelSlotCount + 1));
}

TEST(DefaultPlant, SeriesIsTheFourteenDayDryWeatherInfluent) {
  ASSERT_TRUE(Default().series.has_value());
  const TimeSeries& series = *Default().series;
  // The influent only: level control sets the membrane flux.
  ASSERT_EQ(series.columns.size(), 10u);
  EXPECT_EQ(series.columns[0]->name, "Municipality_1.Inflow(H2O)");
  EXPECT_EQ(series.columns[9]->name, "Municipality_1.Inflow(X_TSS)");
  EXPECT_TRUE(Default().control.level.enabled);
  EXPECT_EQ(Default().control.level.margin, 0.012);
  EXPECT_TRUE(Default().control.protection.enabled);
  EXPECT_TRUE(Default().control.controllers.empty());
  EXPECT_EQ(series.times.front(), 0.0);
  EXPECT_EQ(series.times.back(), 14.0);
  EXPECT_EQ(series.times.size(), 338u);
  EXPECT_EQ(series.ValueAt(0, 0.0), 472.6109082918401);
  EXPECT_EQ(series.ValueAt(0, 0.0625), 457.791672701303);
  EXPECT_EQ(series.row_lines.front(), 2);
}

TEST(DefaultPlant, SettingsAndOutputVariables) {
  const Description& d = Default();
  EXPECT_EQ(d.file, "default");
  EXPECT_EQ(d.steady.max_days, 400);
  EXPECT_EQ(d.dynamic.days, 14);
  EXPECT_TRUE(d.dynamic.start_from_steady_state);
  EXPECT_EQ(d.solver.relative_tolerance, 1e-6);
  EXPECT_EQ(d.solver.linear_solver, "klu");
  EXPECT_EQ(d.solver.concentration_floor, 1e-4);
  EXPECT_EQ(d.solver.FloorOf(comp::S_ALK), 1e-4);
  EXPECT_DOUBLE_EQ(d.output.interval, 1.0 / 24);
  const std::vector<std::string>& v = d.output.variables;
  EXPECT_EQ(v.front(), "Municipality_1.Inflow(H2O)");
  EXPECT_EQ(v.back(), "AnoxicTank.AerationEnergy");
  // Ten influent, eight effluent, two waste, eight aerated-tank and control,
  // 3 x 9 - 1 tank concentrations, nine calculated variables, nine energies.
  EXPECT_EQ(v.size(), 10u + 8 + 2 + 8 + 26 + 9 + 9);
  EXPECT_NE(std::find(v.begin(), v.end(), "totalSRT"), v.end());
}

// The file shipped in examples/ is the one embedded, and read from disk it
// finds its series beside it.
TEST(DefaultPlant, ShippedFilesAreTheEmbeddedOnes) {
  const std::filesystem::path dir = NEROLA_EXAMPLES_DIR;
  std::ifstream toml(dir / "nerola3.toml", std::ios::binary);
  std::ifstream csv(dir / "dry-weather-14d.csv", std::ios::binary);
  std::stringstream toml_text, csv_text;
  toml_text << toml.rdbuf();
  csv_text << csv.rdbuf();
  EXPECT_EQ(toml_text.str(), DefaultDescriptionText());
  EXPECT_EQ(csv_text.str(), DefaultSeriesText());

  const Description from_disk = ReadDescription(dir / "nerola3.toml");
  ASSERT_EQ(from_disk.params.size(), Default().params.size());
  for (size_t i = 0; i < from_disk.params.size(); ++i) {
    EXPECT_EQ(from_disk.params[i].value, Default().params[i].value);
  }
  ASSERT_TRUE(from_disk.series.has_value());
  EXPECT_EQ(from_disk.series->values, Default().series->values);
}

TEST(Description, PositionsPointAtTheValue) {
  const SlotValue* mu_h = nullptr;
  for (const SlotValue& v : Default().params) {
    if (v.symbol->name == "mu_H") mu_h = &v;
  }
  ASSERT_NE(mu_h, nullptr);
  EXPECT_EQ(mu_h->where.line, testing::LineOf(DefaultDescriptionText(), "mu_H = 6"));
  EXPECT_EQ(mu_h->where.column, 8);
}

// Nested tables and dotted keys name the same slots as quoted names.
TEST(Description, DottedAndNestedNamesAreTheQuotedOnes) {
  const Description dotted =
      Parse(EditedDefault({{"\"AnaerobicTank.Vol\" = 40", "AnaerobicTank.Vol = 40"},
                           {"\"OxygenController.Gain\" = 25", "OxygenController.Gain = 30"}}));
  EXPECT_EQ(ValueOf(dotted.params, "AnaerobicTank.Vol"), 40);
  EXPECT_EQ(ValueOf(dotted.kernel_inputs, "OxygenController.Gain"), 30);

  const Description nested =
      Parse(EditedDefault({{"\"AnoxicTank.Vol\" = 40", ""},
                           {"[initial.AnaerobicTank]",
                            "[parameters.AnoxicTank]\nVol = 50\n\n[initial.AnaerobicTank]"}}));
  EXPECT_EQ(ValueOf(nested.params, "AnoxicTank.Vol"), 50);
  EXPECT_EQ(ValueOf(nested.states, "AnoxicTank.M(H2O)"), 50e6);
  EXPECT_EQ(ValueOf(nested.states, "AnoxicTank.M(X_H)"), 3200.0 * 50);
}

// The aerated tank sends its sludge withdrawal to the sludge lag, whose
// particulates pass the membrane's complement only.
TEST(Description, LagLikeTheAeratedTankCarriesItsSludgeWithdrawal) {
  const Description d = Parse(
      EditedDefault({{"\"AeratedTank.PassFraction\" = 0", "\"AeratedTank.PassFraction\" = 0.25"}}));
  EXPECT_DOUBLE_EQ(ValueOf(d.states, "SludgeRecycleLag.State(X_H)"), 4000.0 * 0.75 * 1350);
  EXPECT_DOUBLE_EQ(ValueOf(d.states, "SludgeRecycleLag.State(S_NH)"), 1.0 * 1350);
  EXPECT_DOUBLE_EQ(ValueOf(d.states, "AnoxicRecycleLag.State(X_H)"), 3200.0 * 675);
}

TEST(Description, LagWithItsOwnConcentrations) {
  std::string lag = "[initial.AnoxicRecycleLag]\nQ = 100\n";
  for (int i = comp::S_I; i < kComponentCount; ++i) {
    lag += std::string(kComponentNames[i]) + " = " + std::to_string(i) + "\n";
  }
  const Description d = Parse(
      EditedDefault({{"[initial.AnoxicRecycleLag]\nQ = 675", lag}, {"like = \"AnoxicTank\"", ""}}));
  EXPECT_DOUBLE_EQ(ValueOf(d.states, "AnoxicRecycleLag.State(H2O)"), 100e6);
  EXPECT_DOUBLE_EQ(ValueOf(d.states, "AnoxicRecycleLag.State(X_H)"), 12.0 * 100);
}

// What a description may leave out, and what it then gets.
TEST(Description, OptionalValuesGetTheirDefaults) {
  const Description d = Parse(EditedDefault({{"\"WasteTimer.CycleStart\" = 0", ""},
                                             {"\"AeratedTank.J3\" = 0", ""},
                                             {"\"AeratedTank.w4\" = 0", ""},
                                             {"[steady]", ""},
                                             {"max_days = 400", ""},
                                             {"tolerance = 1e-4", ""}},
                                            /*cut_from=*/"variables = ["));
  EXPECT_EQ(ValueOf(d.kernel_inputs, "WasteTimer.CycleStart"), 0);
  EXPECT_EQ(ValueOf(d.kernel_inputs, "AeratedTank.J3"), 0);
  EXPECT_EQ(ValueOf(d.kernel_inputs, "AeratedTank.w4"), 0);
  EXPECT_EQ(d.steady.max_days, SteadyStateSettings{}.max_days);
  EXPECT_EQ(d.output.variables, Default().output.variables);

  // Without a series the Dynamic experiment holds the constants.
  EXPECT_FALSE(Parse(EditedDefault({{"[inputs.series]", ""}, {"file = \"dry", ""}})).series);
}

}  // namespace
}  // namespace nerola::host

namespace nerola::host {
namespace {

// The default permit in the file's order, with the effluent quantities'
// variables and the window of the benchmark evaluations.
TEST(DefaultPlant, PermitAndIndexWeights) {
  const Description d = DefaultDescription();
  EXPECT_EQ(d.permit.window_days, 7);
  std::vector<std::string> keys;
  for (const PermitLimit& l : d.permit.limits) keys.push_back(l.Key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"COD.average", "COD.maximum", "BOD.average", "TSS.maximum",
                                      "NH4-N.average", "NH4-N.p95", "NH4-N.hours_above_4",
                                      "TN.average", "TN.maximum", "TP.average"}));
  const PermitLimit& tn = d.permit.limits[7];
  EXPECT_EQ(tn.sum_of, (std::vector<std::string>{"Permeate_1.TKN", "Permeate_1.C(S_NO)"}));
  EXPECT_TRUE(tn.flow_weighted);
  EXPECT_EQ(tn.unit, "g N/m3");
  const PermitLimit& hours = d.permit.limits[6];
  EXPECT_EQ(hours.criterion, PermitCriterion::kHoursAbove);
  EXPECT_EQ(hours.value, 4);
  EXPECT_EQ(hours.hours, 12);
  EXPECT_EQ(d.permit.limits[2].factor, kBod5PerBiodegradableCod);
  EXPECT_EQ(d.indices.eqi_tp, 50);
  EXPECT_EQ(d.indices.oci_sludge, 5);
}

// A symbol or calculated variable is averaged by time, as it stands. A
// percentile with a fraction is a quoted key (a bare p99.5 is a dotted one).
TEST(Description, PermitOfAnySymbol) {
  const Description d = testing::Parse(testing::EditedDefault(
      {{"TP = { average = 2 }",
        "TP = { average = 2 }\n\"AeratedTank.C(S_O)\" = { \"p99.5\" = 4 }"}}));
  const PermitLimit& l = d.permit.limits.back();
  EXPECT_EQ(l.Key(), "AeratedTank.C(S_O).p99.5");
  EXPECT_FALSE(l.flow_weighted);
  EXPECT_EQ(l.sum_of, (std::vector<std::string>{"AeratedTank.C(S_O)"}));
}

}  // namespace
}  // namespace nerola::host
