// The samplers at their edges, each case the input that once went wrong:
// the ends of a range are the declared bounds to the bit (a description
// that accepts [0, 50] degC must accept the top point of a log-uniform
// range up to 50); Morris trajectories stay on the grid of p levels and
// step p/2 intervals, and an odd p is refused with its reason; the Sobol
// base points are a balanced net from the sequence's index 0, and an N that
// is not a power of two is warned about.
#include "host/study/design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "host/description/description.h"
#include "host/study/study_plant.h"
#include "tests/host/study/study_test_support.h"

namespace nerola::testing {
namespace {

using host::study::Design;
using host::study::MakeDesign;
using host::study::ParseStudy;
using host::study::StudyFile;

StudyFile Study(const std::string& text) { return ParseStudy(text, "test.toml", ScratchDir()); }

struct EndCase {
  const char* name;
  std::string study;
  double min, max;  // the factor's declared bounds, which the design must reach exactly
};

class EndPoints : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndPoints, AreTheDeclaredBoundsExactly) {
  const EndCase& c = GetParam();
  const StudyFile study = Study(c.study);
  const Design design = MakeDesign(study);
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& row : design.values) {
    lo = std::min(lo, row[0]);
    hi = std::max(hi, row[0]);
  }
  EXPECT_EQ(lo, c.min);
  EXPECT_EQ(hi, c.max);
  // The samples that overshot were refused by the description, and the
  // whole study with them.
  host::study::PlantModel plant(
      study, [](const host::Description&) { return std::vector<host::ExperimentOutputs>{}; });
  for (const auto& row : design.values) EXPECT_EQ(plant.Check(row), std::nullopt);
}

const std::string kTemperature =
    "[[factor]]\nname = \"AeratedTank.T_Kernel\"\ndistribution = \"loguniform\"\nmin = 5\nmax = "
    "50\n[[output]]\nname = \"dynamic.Permeate_1.TN\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EndPoints,
    ::testing::Values(
        EndCase{"LogUniformGridTo50", "[study]\nmethod = \"grid\"\nlevels = 3\n" + kTemperature, 5,
                50},
        EndCase{"LogUniformMorrisTo50",
                "[study]\nmethod = \"morris\"\nsamples = 40\nlevels = 4\n" + kTemperature, 5, 50},
        EndCase{"LogUniformGridOver1To3",
                "[study]\nmethod = \"grid\"\nlevels = 5\n[[factor]]\nname = \"mu_H\"\n"
                "distribution = \"loguniform\"\nmin = 1\nmax = 3\n[[output]]\nname = "
                "\"dynamic.Permeate_1.TN\"\n",
                1, 3},
        EndCase{"UniformGridOverTenths",
                "[study]\nmethod = \"grid\"\nlevels = 3\n[[factor]]\nname = \"b_AUT\"\n"
                "min = 0.1\nmax = 0.3\n[[output]]\nname = \"dynamic.Permeate_1.TN\"\n",
                0.1, 0.3}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Each factor takes only the p levels min + j/(p-1) (max - min), every one
// of them over the trajectories, and each step is p/2 intervals.
TEST(MorrisDesign, StaysOnTheGridOfItsLevels) {
  for (int p : {2, 4, 6, 8}) {
    SCOPED_TRACE("levels = " + std::to_string(p));
    const Design design = MakeDesign(
        Study("[study]\nmethod = \"morris\"\nsamples = 200\nlevels = " + std::to_string(p) +
              "\n[[factor]]\nname = \"a\"\nmin = 0\nmax = 1\n[[factor]]\nname = "
              "\"b\"\nmin = 2\nmax = 8\n[[output]]\nname = \"y\"\n"));
    std::set<double> levels;
    for (int j = 0; j < p; ++j) levels.insert(static_cast<double>(j) / (p - 1));
    std::set<double> seen;
    for (const auto& row : design.values) {
      EXPECT_TRUE(levels.count(row[0])) << row[0];
      seen.insert(row[0]);
    }
    EXPECT_EQ(seen, levels);
    const double step = (p / 2) / static_cast<double>(p - 1);
    for (const auto& trajectory : design.trajectories) {
      for (const auto& s : trajectory) EXPECT_DOUBLE_EQ(std::abs(s.delta), step);
    }
  }
}

// Odd p: the step p/(2(p-1)) falls between levels (with 3 a factor took
// only min and min + 0.75 range).
TEST(MorrisDesign, OddLevelsAreRefusedWithTheReason) {
  for (int p : {3, 5}) {
    try {
      Study("[study]\nmethod = \"morris\"\nsamples = 4\nlevels = " + std::to_string(p) +
            "\n[[factor]]\nname = \"a\"\nmin = 0\nmax = 1\n[[output]]\nname = \"y\"\n");
      ADD_FAILURE() << "levels = " << p << " accepted";
    } catch (const host::DescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find("test.toml:4:10: morris needs an even number of "
                                           "'levels' (" +
                                           std::to_string(p) + " given)"),
                std::string::npos)
          << e.what();
    }
  }
}

// N = 2^m base points: each column of A and of B has exactly one point in
// each of the N bins of its range (the sequence from index 1 left one bin
// empty and doubled another).
TEST(SobolDesign, BasePointsAreABalancedNet) {
  constexpr int n = 64, k = 3;
  const StudyFile study = Study("[study]\nmethod = \"sobol\"\nsamples = 64\nseed = 9\n" +
                                std::string("[[factor]]\nname = \"a\"\nmin = 0\nmax = 1\n"
                                            "[[factor]]\nname = \"b\"\nmin = 0\nmax = 1\n"
                                            "[[factor]]\nname = \"c\"\nmin = 0\nmax = 1\n"
                                            "[[output]]\nname = \"y\"\n"));
  EXPECT_TRUE(study.warnings.empty());
  const Design design = MakeDesign(study);
  for (int part = 0; part < 2; ++part) {  // A, then B
    for (int f = 0; f < k; ++f) {
      std::vector<int> bins(n, 0);
      for (int j = 0; j < n; ++j) {
        const double u = design.values[static_cast<size_t>(j) * design.BlockSize() + part][f];
        ++bins[static_cast<int>(u * n)];
      }
      EXPECT_EQ(std::count(bins.begin(), bins.end(), 1), n) << "part " << part << " factor " << f;
    }
  }
}

TEST(SobolDesign, WarnsOfABaseThatIsNoPowerOfTwo) {
  const StudyFile study = Study(
      "[study]\nmethod = \"sobol\"\nsamples = 100\n[[factor]]\nname = \"a\"\nmin = 0\nmax "
      "= 1\n[[output]]\nname = \"y\"\n");
  ASSERT_EQ(study.warnings.size(), 1u);
  EXPECT_NE(study.warnings[0].find("test.toml:3:11: sobol samples = 100 is not a power of two"),
            std::string::npos)
      << study.warnings[0];
  EXPECT_NE(study.warnings[0].find("64 or 128"), std::string::npos) << study.warnings[0];
}

}  // namespace
}  // namespace nerola::testing
