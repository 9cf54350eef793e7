// The nine built plug-ins, called the way the kernel calls them: which paths
// each compute function asks for and in which order, what it makes of the
// answers, and that its records and identifier behave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/calcvar/loaded_plugin.h"

namespace nerola::testing {
namespace {

using Paths = std::vector<std::string>;

// The twelve reads of a tank's suspended solids: i_TSS_BM before each of the
// three biomasses, the TSS contents before X_S and X_I, then X_PP and X_PHA.
Paths SuspendedSolidsPaths(const std::string& tank) {
  const std::string c = "." + tank + ".C(";
  return {".i_TSS_BM",  c + "X_H)", ".i_TSS_BM",  c + "X_PAO)", ".i_TSS_BM", c + "X_AUT)",
          ".i_TSS_X_S", c + "X_S)", ".i_TSS_X_I", c + "X_I)",   c + "X_PP)", c + "X_PHA)"};
}

// The variable is looked up in the catalog and also names the test; calls is compared whole, so
// order and repeats count.
struct CallCase {
  std::string variable;
  Paths calls;
};
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.variable; }

// Built on first call, so the list exists whenever GoogleTest asks for it, whatever the order of
// static initialisation. In it, totalSRT asks for .MLSS_Aerob twice: once for the sludge held in
// the aerated tank and once for the sludge wasted. It reads the three MLSS variables by name
// instead of repeating their twelve reads. AeratedTank_HRT divides by the municipal inflow,
// AeratedTank_HRTactual by the tank's own.
const std::vector<CallCase>& CallCases() {
  static const std::vector<CallCase> cases = {
      {"MLSS_Anaerob", SuspendedSolidsPaths("AnaerobicTank")},
      {"MLSS_Aerob", SuspendedSolidsPaths("AeratedTank")},
      {"MLSS_Anoxic", SuspendedSolidsPaths("AnoxicTank")},
      {"Inflow", {".Municipality_1.Inflow(H2O)"}},
      {"totalSRT",
       {".MLSS_Aerob", ".AeratedTank.V_Min", ".MLSS_Anoxic", ".AnoxicTank.Vol", ".MLSS_Anaerob",
        ".AnaerobicTank.Vol", ".Waste_1.Outflow(H2O)", ".MLSS_Aerob"}},
      {"AnaerobicTank_HRTactual", {".AnaerobicTank.Vol", ".AnaerobicTank.Inflow(H2O)"}},
      {"AeratedTank_HRT", {".AeratedTank.V", ".Municipality_1.Inflow(H2O)"}},
      {"AeratedTank_HRTactual", {".AeratedTank.V", ".AeratedTank.Inflow(H2O)"}},
      {"AnoxicTank_HRTactual", {".AnoxicTank.Vol", ".AnoxicTank.Inflow(H2O)"}},
  };
  return cases;
}

class CallSequenceTest : public ::testing::TestWithParam<CallCase> {};

// Every Compute asks for the same paths in the same order, repeats included,
// and touches no field of the record but Value.
TEST_P(CallSequenceTest, EachComputeMakesExactlyTheListedCalls) {
  const CallCase& c = GetParam();
  const CalcVarPlugin& plugin = LoadCalcVarPluginOf(c.variable);
  ASSERT_EQ(plugin.error, "");
  CalcVarRecord record(plugin.create());
  ASSERT_NE(record, nullptr);

  // The host is left without values, so every path answers 0: the calls matter here, not the
  // result.
  RecordingHost host;
  host.Attach(*record);
  // A marker that Compute has to leave in place; only the first element of KernelArea is watched.
  const uintptr_t kKernelPattern = static_cast<uintptr_t>(0xA5A5A5A5u);
  record->KernelArea[0] = kKernelPattern;
  const CalcVarComputeFunction compute = record->Compute;

  // The second round shows that Compute keeps no answer from the first: it has to ask again for
  // everything. The list is cleared each time because the host only appends.
  for (int round = 0; round < 2; ++round) {
    host.calls.clear();
    record->Compute(record.get());
    EXPECT_EQ(host.calls, c.calls) << "round " << round;
  }
  EXPECT_EQ(record->Compute, compute);
  EXPECT_EQ(record->HostContext, &host);
  EXPECT_EQ(record->HostGetValue, &RecordingHost::Get);
  EXPECT_EQ(record->KernelArea[0], kKernelPattern);
}

// Variable names become test name suffixes, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllPlugins, CallSequenceTest, ::testing::ValuesIn(CallCases()),
                         [](const auto& info) { return info.param.variable; });

// Inputs for a tank's concentrations: {"X_H", 100} becomes ".<tank>.C(X_H)".
std::vector<std::pair<std::string, double>> Concentrations(
    const std::string& tank, std::vector<std::pair<std::string, double>> by_component) {
  // path enters as the bare component name and is read before the assignment replaces it, so the
  // rewrite can be done in place.
  for (auto& [path, value] : by_component) path = "." + tank + ".C(" + path + ")";
  return by_component;
}

// Appends b after a without looking for duplicates; the host's map later keeps the first entry of
// a repeated path.
std::vector<std::pair<std::string, double>> Join(std::vector<std::pair<std::string, double>> a,
                                                 std::vector<std::pair<std::string, double>> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ValueCase {
  std::string label;
  std::string variable;
  std::vector<std::pair<std::string, double>> inputs;  // unlisted paths read 0
  double expected;                                     // NaN: expect a NaN
};
void PrintTo(const ValueCase& c, std::ostream* out) {
  *out << c.label << " (" << c.variable << ")";
}

// Distinct values for every term, so a factor paired with the wrong
// concentration shows: 0.9·(100 + 200 + 300) + 0.75·40 + 0.8·50 + 3.23·10 + 0.6·20.
std::vector<std::pair<std::string, double>> AllTermsOf(const std::string& tank) {
  // X_TSS, X_MeOH and X_MeP are not part of the sum. Their 1e6 would swamp the result if a plug-in
  // added one of them.
  return Join({{".i_TSS_BM", 0.9}, {".i_TSS_X_S", 0.75}, {".i_TSS_X_I", 0.8}},
              Concentrations(tank, {{"X_H", 100},
                                    {"X_PAO", 200},
                                    {"X_AUT", 300},
                                    {"X_S", 40},
                                    {"X_I", 50},
                                    {"X_PP", 10},
                                    {"X_PHA", 20},
                                    {"X_TSS", 1e6},
                                    {"X_MeOH", 1e6},
                                    {"X_MeP", 1e6}}));
}
// 540 + 30 + 40 + 32.3 + 12, the five groups of AllTermsOf; the same for the three tanks, since
// only the paths differ.
constexpr double kAllTermsMlss = 654.3;

// Sludge held 4000·500 + 3000·200 + 2000·100 = 2.8e6 g over 4000·50 g/d
// wasted; distinct volumes so a volume paired with the wrong tank shows.
const std::vector<std::pair<std::string, double>> kPlantSludge = {
    {".MLSS_Aerob", 4000},    {".AeratedTank.V_Min", 500}, {".MLSS_Anoxic", 3000},
    {".AnoxicTank.Vol", 200}, {".MLSS_Anaerob", 2000},     {".AnaerobicTank.Vol", 100}};

// SludgeAge is 2.8e6 / (4000 · 50) = 14, and OnlyBiomass 0.9 · 3000 = 2700. The actual retention
// times take water as mass: 100 / (2.4e9 · 1e-6) · 24 = 1 for the anaerobic tank, while the
// nominal one takes the inflow as a volume: 500 / 1200 · 24 = 10. Both aerated cases therefore
// expect 10 from inflows a factor 1e6 apart. Without waste the sludge age divides by zero and is
// infinite; with nothing at all it is 0 / 0, a NaN.
const std::vector<ValueCase>& ValueCases() {
  static const std::vector<ValueCase> cases = {
      {"OnlyPolyPhosphate", "MLSS_Anaerob", Concentrations("AnaerobicTank", {{"X_PP", 10}}), 32.3},
      {"OnlyStoredPha", "MLSS_Aerob", Concentrations("AeratedTank", {{"X_PHA", 10}}), 6.0},
      {"OnlyBiomass", "MLSS_Anoxic",
       Join({{".i_TSS_BM", 0.9}},
            Concentrations("AnoxicTank", {{"X_H", 1000}, {"X_PAO", 1000}, {"X_AUT", 1000}})),
       2700},
      {"AnaerobicAllTerms", "MLSS_Anaerob", AllTermsOf("AnaerobicTank"), kAllTermsMlss},
      {"AeratedAllTerms", "MLSS_Aerob", AllTermsOf("AeratedTank"), kAllTermsMlss},
      {"AnoxicAllTerms", "MLSS_Anoxic", AllTermsOf("AnoxicTank"), kAllTermsMlss},
      {"InfluentFlow", "Inflow", {{".Municipality_1.Inflow(H2O)", 18446.5}}, 18446.5},
      {"SludgeAge", "totalSRT", Join(kPlantSludge, {{".Waste_1.Outflow(H2O)", 50}}), 14.0},
      {"SludgeAgeNoWaste", "totalSRT", kPlantSludge, kInf},
      {"SludgeAgeEmptyPlant", "totalSRT", {}, kNaN},
      {"AnaerobicActual",
       "AnaerobicTank_HRTactual",
       {{".AnaerobicTank.Vol", 100}, {".AnaerobicTank.Inflow(H2O)", 2.4e9}},
       1.0},
      {"AnoxicActual",
       "AnoxicTank_HRTactual",
       {{".AnoxicTank.Vol", 200}, {".AnoxicTank.Inflow(H2O)", 2.4e9}},
       2.0},
      {"AeratedActual",
       "AeratedTank_HRTactual",
       {{".AeratedTank.V", 500}, {".AeratedTank.Inflow(H2O)", 1.2e9}},
       10.0},
      {"AeratedActualNoInflow", "AeratedTank_HRTactual", {{".AeratedTank.V", 500}}, kInf},
      {"AeratedNominal",
       "AeratedTank_HRT",
       {{".AeratedTank.V", 500}, {".Municipality_1.Inflow(H2O)", 1200}},
       10.0},
      {"AeratedNominalEmpty", "AeratedTank_HRT", {}, kNaN},
  };
  return cases;
}

class ValueTest : public ::testing::TestWithParam<ValueCase> {};

// The plug-in divides without checking the divisor, so an infinity or NaN reaches Value and is an
// expected result, not an error.
TEST_P(ValueTest, ComputeStoresTheFormulasResultUnguarded) {
  const ValueCase& c = GetParam();
  const CalcVarPlugin& plugin = LoadCalcVarPluginOf(c.variable);
  ASSERT_EQ(plugin.error, "");
  CalcVarRecord record(plugin.create());
  ASSERT_NE(record, nullptr);
  RecordingHost host;
  host.values.insert(c.inputs.begin(), c.inputs.end());
  host.Attach(*record);

  record->Compute(record.get());

  // A NaN equals nothing, itself included, so it needs a check of its own; an expected infinity
  // goes through the comparison below.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(record->Value)) << record->Value;
  } else {
    EXPECT_DOUBLE_EQ(record->Value, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ValueTest, ::testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return info.param.label; });

class PluginRecordTest : public ::testing::TestWithParam<calcvar::CatalogEntry> {};

// Two records never share state: computing one leaves the other as it was,
// and each answers from its own host.
TEST_P(PluginRecordTest, RecordsFromTwoCreateCallsAreIndependent) {
  const CalcVarPlugin& plugin = LoadCalcVarPlugin(GetParam().file_stem);
  ASSERT_EQ(plugin.error, "");
  CalcVarRecord first(plugin.create());
  CalcVarRecord second(plugin.create());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first.get(), second.get());

  // Every path answers 1 to both, except the first path, which answers 2 to
  // the second record: the two values then differ for every formula.
  RecordingHost first_host;
  RecordingHost second_host;
  for (const char16_t* path : GetParam().paths) {
    first_host.values[Narrow(path)] = 1.0;
    second_host.values[Narrow(path)] = 1.0;
  }
  // Has to follow the loop, which would set this path back to 1.
  second_host.values[Narrow(GetParam().paths[0])] = 2.0;
  first_host.Attach(*first);
  second_host.Attach(*second);
  // Sums and quotients of positive answers cannot give this value, so finding it later shows that
  // nothing wrote to the second record.
  constexpr double kUntouched = -12345.0;
  second->Value = kUntouched;

  first->Compute(first.get());
  EXPECT_EQ(second->Value, kUntouched);
  EXPECT_TRUE(second_host.calls.empty());

  // Now the other way round: computing the second record must not disturb the first result.
  const double first_value = first->Value;
  second->Compute(second.get());
  EXPECT_EQ(first->Value, first_value);
  EXPECT_NE(second->Value, first_value);
  // The answers differ, the number of reads must not: what a plug-in asks for does not depend on
  // what it is told.
  EXPECT_EQ(first_host.calls.size(), second_host.calls.size());
}

TEST_P(PluginRecordTest, GetIdReturnsOneStaticIdentifier) {
  const CalcVarPlugin& plugin = LoadCalcVarPlugin(GetParam().file_stem);
  ASSERT_EQ(plugin.error, "");
  // Pointers are compared, not texts: later calls, also after a Create, must return the very same
  // string, so a host may keep the pointer.
  const char16_t* id = plugin.get_id();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(plugin.get_id(), id);
  CalcVarRecord record(plugin.create());
  EXPECT_EQ(plugin.get_id(), id);
  EXPECT_EQ(Narrow(id), "Zephal.NXLE.CalcVar." + std::string(GetParam().variable));
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, PluginRecordTest, ::testing::ValuesIn(calcvar::kCatalog),
                         [](const auto& info) { return std::string(info.param.variable); });

}  // namespace
}  // namespace nerola::testing
