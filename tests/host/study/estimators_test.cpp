// The estimators on functions whose answers are known exactly, through the
// whole study path the plant studies take: the study file, the samples, the
// worker processes, study.csv and the analysis in study.json.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <numbers>

#include "tests/host/study/study_test_support.h"

namespace nerola::testing {
namespace {

using nlohmann::json;
constexpr double kPi = std::numbers::pi;

std::string Factors(int k, double min, double max) {
  std::string text;
  for (int i = 1; i <= k; ++i) {
    text += "[[factor]]\nname = \"x" + std::to_string(i) + "\"\nmin = " + std::to_string(min) +
            "\nmax = " + std::to_string(max) + "\n";
  }
  return text;
}

// The truth must lie in the interval the study gives, and the interval must
// be narrow enough for that to mean something.
void ExpectIndex(const json& factor, const char* key, double truth) {
  const std::string low = std::string(key) + "_low", high = std::string(key) + "_high";
  SCOPED_TRACE(factor.dump());
  EXPECT_LE(factor[low].get<double>(), truth);
  EXPECT_GE(factor[high].get<double>(), truth);
  EXPECT_LT(factor[high].get<double>() - factor[low].get<double>(), 0.15);
}

TEST(SobolIndices, IshigamiWithinTheirIntervals) {
  constexpr double a = 7, b = 0.1;
  FunctionModel model([&](std::span<const double> x) {
    return std::vector<double>{std::sin(x[0]) + a * std::pow(std::sin(x[1]), 2) +
                               b * std::pow(x[2], 4) * std::sin(x[0])};
  });
  const json j = RunFunctionStudy(
      "[study]\nmethod = \"sobol\"\nsamples = 4096\nseed = 7\nbootstrap = 300\nconfidence = "
      "0.99\n" +
          Factors(3, -kPi, kPi) + "[[output]]\nname = \"y\"\n",
      model, ScratchDir());
  const double pi4 = std::pow(kPi, 4), pi8 = std::pow(kPi, 8);
  const double v1 = b * pi4 / 5 + b * b * pi8 / 50 + 0.5, v2 = a * a / 8,
               v13 = 8 * b * b * pi8 / 225;
  const double v = v1 + v2 + v13;
  const json& f = j["sobol"]["outputs"][0]["factors"];
  EXPECT_NEAR(v1 / v, 0.314, 1e-3);
  ExpectIndex(f[0], "S1", v1 / v);
  ExpectIndex(f[1], "S1", v2 / v);
  ExpectIndex(f[2], "S1", 0.0);
  ExpectIndex(f[0], "ST", (v1 + v13) / v);
  ExpectIndex(f[1], "ST", v2 / v);
  ExpectIndex(f[2], "ST", v13 / v);
  EXPECT_EQ(j["sobol"]["outputs"][0]["blocks_used"], 4096);
  EXPECT_EQ(j["runs"]["ok"], 4096 * 5);
}

TEST(SobolIndices, GFunctionWithinTheirIntervals) {
  const std::vector<double> a = {0, 1, 4.5, 9, 99};
  FunctionModel model([&](std::span<const double> x) {
    double g = 1;
    for (size_t i = 0; i < a.size(); ++i) g *= (std::abs(4 * x[i] - 2) + a[i]) / (1 + a[i]);
    return std::vector<double>{g};
  });
  const json j = RunFunctionStudy(
      "[study]\nmethod = \"sobol\"\nsamples = 4096\nseed = 11\nbootstrap = 300\nconfidence = "
      "0.99\n" +
          Factors(5, 0, 1) + "[[output]]\nname = \"g\"\n",
      model, ScratchDir());
  std::vector<double> vi;
  double product = 1;
  for (double ai : a) {
    vi.push_back(1 / (3 * (1 + ai) * (1 + ai)));
    product *= 1 + vi.back();
  }
  const double v = product - 1;
  const json& f = j["sobol"]["outputs"][0]["factors"];
  for (size_t i = 0; i < a.size(); ++i) {
    ExpectIndex(f[i], "S1", vi[i] / v);
    ExpectIndex(f[i], "ST", vi[i] * product / (1 + vi[i]) / v);
  }
}

// A linear function: every elementary effect of x_i is its coefficient times
// the range, so mu* is exact and sigma 0; a factor without effect has 0.
TEST(MorrisEffects, ExactOnALinearFunction) {
  FunctionModel model([](std::span<const double> x) {
    return std::vector<double>{3 * x[0] - 2 * x[1] + 0 * x[2]};
  });
  const json j = RunFunctionStudy("[study]\nmethod = \"morris\"\nsamples = 20\nlevels = 4\n" +
                                      Factors(3, 0, 2) + "[[output]]\nname = \"y\"\n",
                                  model, ScratchDir());
  const json& f = j["morris"]["outputs"][0]["factors"];
  const double expected[][2] = {{6, 6}, {-4, 4}, {0, 0}};  // mu, mu* per unit of the cube
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(f[i]["mu"].get<double>(), expected[i][0], 1e-9);
    EXPECT_NEAR(f[i]["mu_star"].get<double>(), expected[i][1], 1e-9);
    EXPECT_NEAR(f[i]["sigma"].get<double>(), 0, 1e-9);
  }
  EXPECT_EQ(j["runs"]["samples"], 20 * 4);
}

// Latin hypercube of a uniform factor: the quantiles and the exceedance are
// those of the uniform within a stratum; an output that is the factor
// correlates 1, one that ignores it about 0.
TEST(MonteCarlo, QuantilesExceedanceAndCorrelations) {
  FunctionModel model([](std::span<const double> x) { return std::vector<double>{x[0], x[1]}; });
  const json j = RunFunctionStudy(
      "[study]\nmethod = \"lhs\"\nsamples = 1000\nseed = 3\n" + Factors(2, 0, 1) +
          "[[output]]\nname = \"y\"\nmax = 0.9\n[[output]]\nname = \"z\"\nmin = 0.25\n",
      model, ScratchDir());
  const json& y = j["distribution"][0];
  EXPECT_NEAR(y["quantiles"]["0.05"].get<double>(), 0.05, 2e-3);
  EXPECT_NEAR(y["quantiles"]["0.50"].get<double>(), 0.50, 2e-3);
  EXPECT_NEAR(y["quantiles"]["0.95"].get<double>(), 0.95, 2e-3);
  EXPECT_EQ(y["exceedance"]["count"], 100);
  EXPECT_LT(y["exceedance"]["low"].get<double>(), 0.1);
  EXPECT_GT(y["exceedance"]["high"].get<double>(), 0.1);
  EXPECT_EQ(j["distribution"][1]["exceedance"]["count"], 250);
  const json& c = j["correlations"][0]["factors"];
  EXPECT_NEAR(c[0]["pearson"].get<double>(), 1, 1e-12);
  EXPECT_NEAR(c[0]["spearman"].get<double>(), 1, 1e-12);
  EXPECT_LT(std::abs(c[1]["pearson"].get<double>()), 0.1);
}

// A worker that dies: its sample is a row with status crashed, the worker
// is replaced and every other sample runs; a Sobol block with a crashed run
// is left out whole and counted.
TEST(Workers, ACrashIsRecordedAndTheWorkerReplaced) {
  FunctionModel model([](std::span<const double> x) {
    if (x[0] > 0.97) raise(SIGKILL);
    return std::vector<double>{x[0] + x[1]};
  });
  const fs::path dir = ScratchDir();
  const json j = RunFunctionStudy("[study]\nmethod = \"sobol\"\nsamples = 64\nseed = 5\n" +
                                      Factors(2, 0, 1) + "[[output]]\nname = \"y\"\n",
                                  model, dir, 2);
  const int crashed = j["runs"]["crashed"];
  EXPECT_GT(crashed, 0);
  EXPECT_EQ(j["runs"]["ok"].get<int>() + crashed, 64 * 4);
  EXPECT_EQ(j["failures"].size(), static_cast<size_t>(crashed));
  EXPECT_NE(j["failures"][0]["message"].get<std::string>().find("signal 9"), std::string::npos);
  const json& s = j["sobol"]["outputs"][0];
  EXPECT_GT(s["blocks_dropped"].get<int>(), 0);
  EXPECT_EQ(s["blocks_used"].get<int>() + s["blocks_dropped"].get<int>(), 64);
  // One row per sample in study.csv, the crashed ones among them.
  const std::string csv = ReadText(dir / "study.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 64 * 4 + 1);
  EXPECT_NE(csv.find(",crashed,"), std::string::npos);
}

// Samples depend on the seed alone: the same on every run.
TEST(Design, SamplesFollowTheSeed) {
  const fs::path dir = ScratchDir();
  const auto design = [&](int seed) {
    return host::study::MakeDesign(host::study::ParseStudy(
        "[study]\nmethod = \"lhs\"\nsamples = 16\nseed = " + std::to_string(seed) +
            "\n[[factor]]\nname = \"x\"\ndistribution = \"normal\"\nmean = 1\nsd = 0.1\nmin = "
            "0.9\n[[output]]\nname = \"y\"\n",
        "test.toml", dir));
  };
  EXPECT_EQ(design(1).values, design(1).values);
  EXPECT_NE(design(1).values, design(2).values);
  for (const auto& row : design(1).values) EXPECT_GE(row[0], 0.9);
}

}  // namespace
}  // namespace nerola::testing
