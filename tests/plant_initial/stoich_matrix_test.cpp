// The stoichiometric matrices that ComputeInitial builds: every coefficient
// against values worked out by hand (in exact fractions) for the parameter
// set of PlantInstance, every unlisted entry cleared, and the charge balance
// of every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "plant/components.h"
#include "plant/conversion.h"
#include "plant/entry_points.h"
#include "plant/layout.h"
#include "tests/plant_initial/plant_instance.h"

namespace nerola::testing {
namespace {

namespace params = layout::params;

struct Coefficient {
  int process;
  int component;
  double value;
};

// Every non-zero entry for the parameter set of PlantInstance.
constexpr Coefficient kExpected[] = {
    // 0 aerobic hydrolysis
    {0, comp::S_I, 0.05},
    {0, comp::S_F, 0.95},
    {0, comp::S_PO, 0.00225},
    {0, comp::S_NH, 0.011},
    {0, comp::S_ALK, 0.0006768433179723503},
    {0, comp::X_S, -1.0},
    {0, comp::X_TSS, -0.8},
    // 1 anoxic hydrolysis
    {1, comp::S_I, 0.05},
    {1, comp::S_F, 0.95},
    {1, comp::S_PO, 0.00225},
    {1, comp::S_NH, 0.011},
    {1, comp::S_ALK, 0.0006768433179723503},
    {1, comp::X_S, -1.0},
    {1, comp::X_TSS, -0.8},
    // 2 anaerobic hydrolysis
    {2, comp::S_I, 0.05},
    {2, comp::S_F, 0.95},
    {2, comp::S_PO, 0.00225},
    {2, comp::S_NH, 0.011},
    {2, comp::S_ALK, 0.0006768433179723503},
    {2, comp::X_S, -1.0},
    {2, comp::X_TSS, -0.8},
    // 3 aerobic growth of X_H on S_F
    {3, comp::S_O, -0.6},
    {3, comp::S_F, -1.6},
    {3, comp::S_PO, -0.004},
    {3, comp::S_NH, -0.022},
    {3, comp::S_ALK, -0.0013778801843317972},
    {3, comp::X_H, 1.0},
    {3, comp::X_TSS, 0.9},
    // 4 aerobic growth of X_H on S_A
    {4, comp::S_O, -0.6},
    {4, comp::S_A, -1.6},
    {4, comp::S_PO, -0.02},
    {4, comp::S_NH, -0.07},
    {4, comp::S_ALK, 0.020967741935483872},
    {4, comp::X_H, 1.0},
    {4, comp::X_TSS, 0.9},
    // 5 anoxic growth of X_H on S_F
    {5, comp::S_N2, 0.2097902097902098},
    {5, comp::S_F, -1.6},
    {5, comp::S_NO, -0.2097902097902098},
    {5, comp::S_PO, -0.004},
    {5, comp::S_NH, -0.022},
    {5, comp::S_ALK, 0.013607134800683188},
    {5, comp::X_H, 1.0},
    {5, comp::X_TSS, 0.9},
    // 6 anoxic growth of X_H on S_A
    {6, comp::S_N2, 0.2097902097902098},
    {6, comp::S_A, -1.6},
    {6, comp::S_NO, -0.2097902097902098},
    {6, comp::S_PO, -0.02},
    {6, comp::S_NH, -0.07},
    {6, comp::S_ALK, 0.03595275692049885},
    {6, comp::X_H, 1.0},
    {6, comp::X_TSS, 0.9},
    // 7 fermentation
    {7, comp::S_F, -1.0},
    {7, comp::S_A, 1.0},
    {7, comp::S_PO, 0.01},
    {7, comp::S_NH, 0.03},
    {7, comp::S_ALK, -0.013966013824884792},
    // 8 lysis of X_H
    {8, comp::S_PO, 0.0077},
    {8, comp::S_NH, 0.032},
    {8, comp::S_ALK, 0.0019131336405529954},
    {8, comp::X_I, 0.1},
    {8, comp::X_S, 0.9},
    {8, comp::X_H, -1.0},
    {8, comp::X_TSS, -0.105},
    // 9 storage of X_PHA
    {9, comp::S_A, -1.0},
    {9, comp::S_PO, 0.4},
    {9, comp::S_ALK, 0.009173387096774193},
    {9, comp::X_PP, -0.4},
    {9, comp::X_PHA, 1.0},
    {9, comp::X_TSS, -0.692},
    // 10 aerobic storage of X_PP
    {10, comp::S_O, -0.2},
    {10, comp::S_PO, -1.0},
    {10, comp::S_ALK, 0.016129032258064516},
    {10, comp::X_PP, 1.0},
    {10, comp::X_PHA, -0.2},
    {10, comp::X_TSS, 3.11},
    // 11 anoxic storage of X_PP
    {11, comp::S_N2, 0.06993006993006994},
    {11, comp::S_NO, -0.06993006993006994},
    {11, comp::S_PO, -1.0},
    {11, comp::S_ALK, 0.02112403725306951},
    {11, comp::X_PP, 1.0},
    {11, comp::X_PHA, -0.2},
    {11, comp::X_TSS, 3.11},
    // 12 aerobic growth of X_PAO
    {12, comp::S_O, -0.6666666666666666},
    {12, comp::S_PO, -0.02},
    {12, comp::S_NH, -0.07},
    {12, comp::S_ALK, -0.004032258064516129},
    {12, comp::X_PAO, 1.0},
    {12, comp::X_PHA, -1.6666666666666667},
    {12, comp::X_TSS, -0.1},
    // 13 anoxic growth of X_PAO
    {13, comp::S_N2, 0.2331002331002331},
    {13, comp::S_NO, -0.2331002331002331},
    {13, comp::S_PO, -0.02},
    {13, comp::S_NH, -0.07},
    {13, comp::S_ALK, 0.012617758585500521},
    {13, comp::X_PAO, 1.0},
    {13, comp::X_PHA, -1.6666666666666667},
    {13, comp::X_TSS, -0.1},
    // 14 lysis of X_PAO
    {14, comp::S_PO, 0.0077},
    {14, comp::S_NH, 0.032},
    {14, comp::S_ALK, 0.0019131336405529954},
    {14, comp::X_I, 0.1},
    {14, comp::X_S, 0.9},
    {14, comp::X_PAO, -1.0},
    {14, comp::X_TSS, -0.105},
    // 15 lysis of X_PP
    {15, comp::S_PO, 1.0},
    {15, comp::S_ALK, -0.016129032258064516},
    {15, comp::X_PP, -1.0},
    {15, comp::X_TSS, -3.23},
    // 16 lysis of X_PHA
    {16, comp::S_A, 1.0},
    {16, comp::S_ALK, -0.015625},
    {16, comp::X_PHA, -1.0},
    {16, comp::X_TSS, -0.6},
    // 17 aerobic growth of X_AUT
    {17, comp::S_O, -18.041666666666668},
    {17, comp::S_NO, 4.166666666666667},
    {17, comp::S_PO, -0.02},
    {17, comp::S_NH, -4.236666666666666},
    {17, comp::S_ALK, -0.5992703533026114},
    {17, comp::X_AUT, 1.0},
    {17, comp::X_TSS, 0.9},
    // 18 lysis of X_AUT
    {18, comp::S_PO, 0.0077},
    {18, comp::S_NH, 0.032},
    {18, comp::S_ALK, 0.0019131336405529954},
    {18, comp::X_I, 0.1},
    {18, comp::X_S, 0.9},
    {18, comp::X_AUT, -1.0},
    {18, comp::X_TSS, -0.105},
    // 19 precipitation
    {19, comp::S_PO, -1.0},
    {19, comp::S_ALK, 0.04838709677419355},
    {19, comp::X_TSS, 1.42},
    {19, comp::X_MeOH, -3.45},
    {19, comp::X_MeP, 4.87},
    // 20 redissolution
    {20, comp::S_PO, 1.0},
    {20, comp::S_ALK, -0.04838709677419355},
    {20, comp::X_TSS, -1.42},
    {20, comp::X_MeOH, 3.45},
    {20, comp::X_MeP, -4.87},
    // 21 oxygen transfer
    {21, comp::S_O, 1.0},
};

// What a kernel might have left in the matrix slots.
constexpr double kKernelLeftover = 77.25;

double& At(double* params, int base, int process, int component) {
  return params[base + kComponentCount * process + component];
}

std::string Where(int base, int process, int component) {
  return "matrix at " + std::to_string(base) + ", process " + std::to_string(process) + ", " +
         std::string(kComponentNames[component]);
}

class StoichMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plant_.LoadPlantParameters();
    for (int base : kMatrixBases) {
      std::fill_n(plant_.params() + base, layout::kMatrixSize, kKernelLeftover);
    }
  }
  void Initialise() { ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0); }

  PlantInstance plant_;
};

TEST_F(StoichMatrixTest, EveryTankHoldsTheHandComputedCoefficientsAndZeroElsewhere) {
  Initialise();
  for (int base : kMatrixBases) {
    double expected[layout::kMatrixSize] = {};
    for (const Coefficient& c : kExpected)
      expected[kComponentCount * c.process + c.component] = c.value;
    for (int j = 0; j < layout::kProcessCount; ++j) {
      for (int i = 0; i < kComponentCount; ++i) {
        const double want = expected[kComponentCount * j + i];
        const double got = At(plant_.params(), base, j, i);
        if (want == 0.0) {
          EXPECT_EQ(got, 0.0) << Where(base, j, i);
        } else {
          EXPECT_NEAR(got, want, 1e-13 * std::abs(want)) << Where(base, j, i);
        }
      }
    }
  }
}

// The conversion terms are formed only for the entries kRowComponents lists:
// it names exactly the non-zero entries of the hand-computed table, and with
// a second parameter set (f_S_I = 0 clears listed entries, none appears
// elsewhere) every entry outside it is still 0.
TEST_F(StoichMatrixTest, ListedRowEntriesAreWhereTheMatrixMayBeNonZero) {
  plant::ComponentSet expected_rows[layout::kProcessCount] = {};
  for (const Coefficient& c : kExpected)
    expected_rows[c.process] |= plant::ComponentSet{1} << c.component;
  for (int j = 0; j < layout::kProcessCount; ++j) {
    EXPECT_EQ(plant::kRowComponents[j], expected_rows[j]) << "process " << j;
  }
  for (bool second_set : {false, true}) {
    if (second_set) {
      double* p = plant_.params();
      p[params::f_S_I] = 0.0;
      p[params::f_X_I] = 0.0;
      p[params::i_N_S_I] = 0.0;
      p[params::i_P_BM] = 0.0;
      p[params::Y_PHA] = 0.0;
    }
    Initialise();
    for (int base : kMatrixBases) {
      for (int j = 0; j < layout::kProcessCount; ++j) {
        for (int i = 0; i < kComponentCount; ++i) {
          if ((plant::kRowComponents[j] >> i) & 1u) continue;
          EXPECT_EQ(At(plant_.params(), base, j, i), 0.0)
              << Where(base, j, i) << " set " << second_set;
        }
      }
    }
  }
}

// The alkalinity coefficient is the charge balance of the row: with the
// charges of ammonium (+1/14 per g N), nitrate (-1/14 per g N), phosphate
// (-1.5/31 per g P), acetate (-1/64 per g COD), poly-phosphate (-1/31 per
// g P) and S_ALK itself (-1 per mole), every row sums to zero. A second
// parameter set with other yields and contents shows it is not an accident
// of the first.
TEST_F(StoichMatrixTest, EveryRowIsChargeBalanced) {
  for (bool second_set : {false, true}) {
    if (second_set) {
      double* p = plant_.params();
      p[params::Y_H] = 0.67;
      p[params::Y_PAO] = 0.625;
      p[params::Y_AUT] = 0.24;
      p[params::Y_PO4] = 0.35;
      p[params::Y_PHA] = 0.22;
      p[params::f_S_I] = 0.0;
      p[params::i_N_S_F] = 0.025;
      p[params::i_N_X_S] = 0.045;
      p[params::i_P_S_F] = 0.009;
      p[params::i_P_BM] = 0.025;
    }
    Initialise();
    for (int base : kMatrixBases) {
      for (int j = 0; j < layout::kProcessCount; ++j) {
        auto c = [&](int i) { return At(plant_.params(), base, j, i); };
        const double charge = c(comp::S_NH) / 14 - c(comp::S_NO) / 14 - 1.5 * c(comp::S_PO) / 31 -
                              c(comp::S_A) / 64 - c(comp::X_PP) / 31 - c(comp::S_ALK);
        EXPECT_NEAR(charge, 0.0, 1e-15) << Where(base, j, comp::S_ALK) << " set " << second_set;
      }
    }
  }
}

// Rows whose alkalinity has a closed form in the yields: 10 and 15 are fixed
// numbers, 16 the constant of acetate, 9 and 11 follow Y_PO4 and Y_PHA.
TEST_F(StoichMatrixTest, ClosedFormAlkalinities) {
  constexpr double kHalfOver31 = 0.016129032258064516;
  struct Case {
    double y_po4;
    double y_pha;
  };
  for (const Case& yields : {Case{0.4, 0.2}, Case{0.3, 0.35}, Case{0.0, 0.0}}) {
    plant_.params()[params::Y_PO4] = yields.y_po4;
    plant_.params()[params::Y_PHA] = yields.y_pha;
    Initialise();
    for (int base : kMatrixBases) {
      auto alk = [&](int j) { return At(plant_.params(), base, j, comp::S_ALK); };
      EXPECT_DOUBLE_EQ(alk(10), kHalfOver31);
      EXPECT_DOUBLE_EQ(alk(15), -kHalfOver31);
      EXPECT_EQ(alk(16), -0.015625);
      EXPECT_NEAR(alk(9), -1.5 / 31 * yields.y_po4 + 1.0 / 64 + yields.y_po4 / 31, 1e-16);
      EXPECT_NEAR(alk(11), 1.5 / 31 + yields.y_pha / (14 * 2.86) - 1.0 / 31, 1e-16);
    }
  }
}

// Without PHA consumption the storage of poly-phosphate uses no electron
// acceptor: only phosphate, X_PP and the solids change.
TEST_F(StoichMatrixTest, ZeroPhaYieldLeavesPolyPhosphateStorageWithoutAcceptor) {
  plant_.params()[params::Y_PHA] = 0.0;
  Initialise();
  for (int base : kMatrixBases) {
    for (int j : {10, 11}) {
      auto c = [&](int i) { return At(plant_.params(), base, j, i); };
      EXPECT_EQ(c(comp::X_TSS), 3.23) << Where(base, j, comp::X_TSS);
      for (int i : {comp::S_O, comp::S_NO, comp::S_N2, comp::X_PHA}) {
        EXPECT_EQ(c(i), 0.0) << Where(base, j, i);
      }
      EXPECT_EQ(c(comp::S_PO), -1.0);
      EXPECT_EQ(c(comp::X_PP), 1.0);
    }
  }
}

// The three tanks follow the plant-level list alone: a new yield there
// reaches every matrix alike, whatever the kernel put into the blocks.
TEST_F(StoichMatrixTest, PlantLevelChangeReachesAllThreeTanksAlike) {
  Initialise();
  const double before = At(plant_.params(), kMatrixBases[0], 3, comp::S_F);
  plant_.params()[params::Y_H] = 0.5;
  for (int base : kKineticBases) plant_.params()[base + layout::kinetic::Y_H] = 0.9;
  Initialise();
  for (int base : kMatrixBases) {
    EXPECT_EQ(At(plant_.params(), base, 3, comp::S_F), -2.0);
    EXPECT_NE(At(plant_.params(), base, 3, comp::S_F), before);
    EXPECT_TRUE(std::equal(plant_.params() + base, plant_.params() + base + layout::kMatrixSize,
                           plant_.params() + kMatrixBases[0]));
  }
}

}  // namespace
}  // namespace nerola::testing
