// The outlet quality model, loaded and called through its record; both
// libraries built from it must behave the same.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "boundary/outlet_slots.h"
#include "plant/components.h"
#include "tests/frame/loaded_library.h"

namespace nerola::testing {
namespace {

namespace outlet = boundary::outlet;
namespace params = outlet::params;
namespace alg = outlet::alg;
namespace outputs = outlet::outputs;

// Positions the kernel relies on.
static_assert(params::i_N_BM == 1 && params::i_P_X_I == 10 && params::SpecificVolumeWater == 12);
// Slots 22 to 40 hold 19 concentrations, as many as the components listed in
// EachComponentCountsInItsTotals; the totals start right after them at 41. C() depends on this
// layout.
static_assert(alg::Q == 20 && alg::Q_Inflow == 21 && alg::ConcentrationBase + comp::S_I == 22);
static_assert(alg::SolubleCOD == 41 && alg::BiodegradableCOD == 45);
static_assert(outputs::TotalCOD == 0 && outputs::TKN == 1 && outputs::TotalP == 2 &&
              outputs::TSS == 3 && outputs::Flow == 4);

// Nutrient contents, all different so that a swapped parameter shows.
constexpr double kNutrients[] = {0.0,   0.07, 0.02,  0.03, 0.01, 0.011,
                                 0.005, 0.04, 0.013, 0.02, 0.012};
// Fetched through the parameter index, so each constant equals what SetUp loads into that
// parameter. Entry 0 is a filler: the nutrient parameters occupy 1 to 10.
constexpr double N_BM = kNutrients[params::i_N_BM], P_BM = kNutrients[params::i_P_BM];
constexpr double N_S_F = kNutrients[params::i_N_S_F], P_S_F = kNutrients[params::i_P_S_F];
constexpr double N_S_I = kNutrients[params::i_N_S_I], P_S_I = kNutrients[params::i_P_S_I];
constexpr double N_X_S = kNutrients[params::i_N_X_S], P_X_S = kNutrients[params::i_P_X_S];
constexpr double N_X_I = kNutrients[params::i_N_X_I], P_X_I = kNutrients[params::i_P_X_I];
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a record of its own from the library named by the test parameter. After SetUp a
// test sets InputVars, calls Run and reads AlgVars and OutputVars. It may still change the
// nutrient contents, as the ammonia test does, because they are read again at each run.
class OutletTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const ModelLibraryExports& lib = LoadModelLibrary(GetParam());
    ASSERT_EQ(lib.error, "");
    record_ = CreateRecord(lib);
    ASSERT_NE(record_, nullptr);
    // Carried parameters are never read: NaN there would show in every result.
    for (int i = 0; i < params::kCount; ++i) p()[i] = kNaN;
    // Comes after the NaN fill, which would otherwise wipe these values. Slots 0 and 11 keep their
    // NaN.
    for (int i = params::i_N_BM; i <= params::i_P_X_I; ++i) p()[i] = kNutrients[i];
    // A kernel value that ComputeInitial must replace (0 would zero everything).
    p()[params::SpecificVolumeWater] = 0.0;
    ASSERT_EQ(record_->ComputeInitial(record_.get()), 0);
  }

  // The order matters: ComputeOutput works from what ComputeState left behind, so calling it first
  // would report the previous state.
  void Run() {
    ASSERT_EQ(record_->ComputeState(record_.get()), 0);
    ASSERT_EQ(record_->ComputeOutput(record_.get()), 0);
  }

  // Valid from S_I on, which lands in slot 22; the slot before it is Q_Inflow, not a
  // concentration.
  double C(int component) const { return record_->AlgVars[alg::ConcentrationBase + component]; }
  double* p() { return record_->Params; }
  double* in() { return record_->InputVars; }
  double* a() { return record_->AlgVars; }
  double* out() { return record_->OutputVars; }
  Record record_;
};

TEST_P(OutletTest, ComputeInitialSetsTheSpecificVolumeOfWater) {
  EXPECT_EQ(p()[params::SpecificVolumeWater], kWaterSpecificVolume);
}

// 1.0e8 g/d of water at 1e-6 m3/g is 100 m3/d, and 2000 g/d of ammonia in it is 20 g/m3. With the
// nutrient contents at 0 no organic nitrogen joins in, so TKN can be compared with the ammonia
// concentration exactly.
TEST_P(OutletTest, WaterFlowGivesVolumeFlowAndAmmoniaEntersTknOneToOne) {
  for (int i = params::i_N_BM; i <= params::i_P_X_I; ++i) p()[i] = 0.0;
  in()[comp::H2O] = 1.0e8;
  in()[comp::S_NH] = 2000.0;
  Run();
  EXPECT_DOUBLE_EQ(a()[alg::Q], 100.0);
  EXPECT_EQ(a()[alg::Q_Inflow], a()[alg::Q]);
  EXPECT_DOUBLE_EQ(out()[outputs::Flow], 100.0);
  EXPECT_DOUBLE_EQ(C(comp::S_NH), 20.0);
  EXPECT_EQ(out()[outputs::TKN], C(comp::S_NH));
  EXPECT_EQ(out()[outputs::TotalCOD], 0.0);
}

// One component at a time, 25 g/m3 in 4 m3/d: how much of its concentration
// each total takes up.
TEST_P(OutletTest, EachComponentCountsInItsTotals) {
  // Each figure is the factor by which a total takes up the component's concentration. X_H, for
  // example, has an N_BM of 0.07, so 25 g/m3 must give 25 · 0.07 = 1.75 g/m3 of TKN.
  struct Case {
    int component;
    double soluble_cod, particulate_cod, biodegradable_cod, organic_n, organic_p, tkn, total_p, tss;
  };
  const Case cases[] = {
      {comp::S_I, 1, 0, 0, N_S_I, P_S_I, N_S_I, P_S_I, 0},
      {comp::S_O, 0, 0, 0, 0, 0, 0, 0, 0},
      {comp::S_N2, 0, 0, 0, 0, 0, 0, 0, 0},
      {comp::S_F, 1, 0, 1, N_S_F, P_S_F, N_S_F, P_S_F, 0},
      {comp::S_A, 1, 0, 1, 0, 0, 0, 0, 0},
      {comp::S_NO, 0, 0, 0, 0, 0, 0, 0, 0},
      {comp::S_PO, 0, 0, 0, 0, 0, 0, 1, 0},
      {comp::S_NH, 0, 0, 0, 0, 0, 1, 0, 0},
      {comp::S_ALK, 0, 0, 0, 0, 0, 0, 0, 0},
      {comp::X_I, 0, 1, 0, N_X_I, P_X_I, N_X_I, P_X_I, 0},
      {comp::X_S, 0, 1, 1, N_X_S, P_X_S, N_X_S, P_X_S, 0},
      {comp::X_H, 0, 1, 1, N_BM, P_BM, N_BM, P_BM, 0},
      {comp::X_PAO, 0, 1, 1, N_BM, P_BM, N_BM, P_BM, 0},
      {comp::X_PP, 0, 0, 0, 0, 0, 0, 1, 0},  // polyphosphate counts fully as P
      {comp::X_PHA, 0, 1, 1, 0, 0, 0, 0, 0},
      {comp::X_AUT, 0, 1, 1, N_BM, P_BM, N_BM, P_BM, 0},
      {comp::X_TSS, 0, 0, 0, 0, 0, 0, 0, 1},
      {comp::X_MeOH, 0, 0, 0, 0, 0, 0, 0, 0},
      {comp::X_MeP, 0, 0, 0, 0, 0, 0, 0.205, 0},  // P content of metal phosphate
  };
  constexpr double kQ = 4.0;             // m3/d
  constexpr double kConcentration = 25;  // g/m3
  for (const Case& c : cases) {
    SCOPED_TRACE(kComponentNames[c.component]);
    for (int k = 0; k < kComponentCount; ++k) in()[k] = 0.0;
    // 4 m3/d enters as 4e6 g/d of water and the component as 25 · 4 = 100 g/d, which the model
    // divides back to 25 g/m3.
    in()[comp::H2O] = kQ / kWaterSpecificVolume;
    in()[c.component] = kConcentration * kQ;
    Run();
    for (int k = comp::S_I; k < kComponentCount; ++k) {
      EXPECT_EQ(a()[alg::Inflow + k], in()[k]);
      if (k != c.component) {
        EXPECT_EQ(C(k), 0.0) << kComponentNames[k];
      }
    }
    // The expected totals start from the computed concentration instead of the nominal 25, so its
    // rounding does not count against them.
    const double conc = C(c.component);
    EXPECT_DOUBLE_EQ(conc, kConcentration);
    EXPECT_DOUBLE_EQ(a()[alg::SolubleCOD], c.soluble_cod * conc);
    EXPECT_DOUBLE_EQ(a()[alg::ParticulateCOD], c.particulate_cod * conc);
    EXPECT_DOUBLE_EQ(a()[alg::BiodegradableCOD], c.biodegradable_cod * conc);
    EXPECT_DOUBLE_EQ(a()[alg::OrganicN], c.organic_n * conc);
    EXPECT_DOUBLE_EQ(a()[alg::OrganicP], c.organic_p * conc);
    // Biodegradable COD is a share of the soluble and particulate COD, not a third part, and is
    // left out of the sum.
    EXPECT_DOUBLE_EQ(out()[outputs::TotalCOD], (c.soluble_cod + c.particulate_cod) * conc);
    EXPECT_DOUBLE_EQ(out()[outputs::TKN], c.tkn * conc);
    EXPECT_DOUBLE_EQ(out()[outputs::TotalP], c.total_p * conc);
    EXPECT_DOUBLE_EQ(out()[outputs::TSS], c.tss * conc);
    EXPECT_DOUBLE_EQ(out()[outputs::Flow], kQ);
  }
}

// No water: every concentration and total is 0, nothing divides by zero, and
// the component flows are still carried.
TEST_P(OutletTest, ZeroWaterFlowGivesZeroConcentrationsAndTotals) {
  in()[comp::H2O] = 0.0;
  for (int k = comp::S_I; k < kComponentCount; ++k) in()[k] = 100.0 + k;
  Run();
  EXPECT_EQ(a()[alg::Q], 0.0);
  for (int k = comp::S_I; k < kComponentCount; ++k) {
    EXPECT_EQ(C(k), 0.0) << kComponentNames[k];
    EXPECT_EQ(a()[alg::Inflow + k], 100.0 + k);
  }
  for (int i = alg::SolubleCOD; i < alg::kCount; ++i) EXPECT_EQ(a()[i], 0.0) << i;
  for (int i = 0; i < outputs::kCount; ++i) EXPECT_EQ(out()[i], 0.0) << i;
}

// The outputs come from what the last ComputeState left, not from the inputs.
TEST_P(OutletTest, ComputeOutputRepeatsFromTheLastState) {
  in()[comp::H2O] = 2.0e6;
  for (int k = comp::S_I; k < kComponentCount; ++k) in()[k] = 3.0 * k;
  Run();
  double first[outputs::kCount];
  for (int i = 0; i < outputs::kCount; ++i) first[i] = out()[i];
  // Water and components double together, so the concentrations would stay the same; Flow is the
  // output that would give away a read of the inputs, with 4 instead of 2 m3/d.
  for (int k = 0; k < kComponentCount; ++k) in()[k] *= 2.0;
  ASSERT_EQ(record_->ComputeOutput(record_.get()), 0);
  for (int i = 0; i < outputs::kCount; ++i) EXPECT_EQ(out()[i], first[i]) << i;
  EXPECT_EQ(record_->ComputeFinal(record_.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothOutlets, OutletTest, ::testing::Values("_Outlet_Sludge_1_", "_Outlet_Clean_1_"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      // Drops the first and last underscore: _Outlet_Sludge_1_ becomes Outlet_Sludge_1. A test
      // name may hold only letters, digits and underscores and must be unique.
      return std::string(info.param).substr(1, std::string(info.param).size() - 2);
    });

}  // namespace
}  // namespace nerola::testing
