// The estimators on functions whose answers are known exactly, through the
// whole study path the plant studies take: the study file, the samples, the
// worker processes, study.csv and the analysis in study.json.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "host/study/statistics.h"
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

// Ishigami's only interaction is x1 with x3: S13 = V13 / V, and S12 = S23
// = 0, from the BA blocks of the second order; the indices over prefixes of
// the design end at the whole study's and settle towards the truth.
TEST(SobolIndices, SecondOrderAndConvergenceOnIshigami) {
  constexpr double a = 7, b = 0.1;
  FunctionModel model([&](std::span<const double> x) {
    return std::vector<double>{std::sin(x[0]) + a * std::pow(std::sin(x[1]), 2) +
                               b * std::pow(x[2], 4) * std::sin(x[0])};
  });
  const json j = RunFunctionStudy(
      "[study]\nmethod = \"sobol\"\nsamples = 4096\nseed = 7\nbootstrap = 300\nconfidence = "
      "0.99\nsecond_order = true\n" +
          Factors(3, -kPi, kPi) + "[[output]]\nname = \"y\"\n",
      model, ScratchDir());
  const double pi4 = std::pow(kPi, 4), pi8 = std::pow(kPi, 8);
  const double v1 = b * pi4 / 5 + b * b * pi8 / 50 + 0.5, v2 = a * a / 8,
               v13 = 8 * b * b * pi8 / 225;
  const double v = v1 + v2 + v13;
  EXPECT_EQ(j["runs"]["ok"], 4096 * 8);
  const json& out = j["sobol"]["outputs"][0];
  const json& pairs = out["second_order"];
  ASSERT_EQ(pairs.size(), 3u);
  const double truth[] = {0, v13 / v, 0};  // (x1,x2), (x1,x3), (x2,x3)
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE(pairs[q].dump());
    EXPECT_LE(pairs[q]["low"].get<double>(), truth[q]);
    EXPECT_GE(pairs[q]["high"].get<double>(), truth[q]);
    // A difference of three estimates: wider than a first-order interval.
    EXPECT_LT(pairs[q]["high"].get<double>() - pairs[q]["low"].get<double>(), 0.2);
  }
  EXPECT_EQ(pairs[1]["factors"], json({"x1", "x3"}));
  // The first-order indices are those of the study without the BA blocks.
  ExpectIndex(out["factors"][0], "S1", v1 / v);
  const json& convergence = out["convergence"];
  ASSERT_EQ(convergence.size(), 10u);  // 8, 16, ..., 4096 blocks
  EXPECT_EQ(convergence[0]["blocks"], 8);
  EXPECT_EQ(convergence.back()["blocks"], 4096);
  EXPECT_EQ(convergence.back()["S1"][1], out["factors"][1]["S1"]);
  EXPECT_LT(std::abs(convergence.back()["S1"][1].get<double>() - v2 / v),
            std::abs(convergence[0]["S1"][1].get<double>() - v2 / v));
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
  // The interval of an effect that is the same in every trajectory is that effect.
  EXPECT_NEAR(f[0]["mu_star_low"].get<double>(), 6, 1e-9);
  EXPECT_NEAR(f[0]["mu_star_high"].get<double>(), 6, 1e-9);
}

// mu* of x^2 over [0, 1] with 4 levels: an effect is 2/3 (a step between 0
// and 2/3) or 4/3 (between 1/3 and 1); the interval holds mu* and lies
// within the effects' range.
TEST(MorrisEffects, MuStarIntervalHoldsTheEstimate) {
  FunctionModel model(
      [](std::span<const double> x) { return std::vector<double>{x[0] * x[0] + x[1]}; });
  const json j = RunFunctionStudy("[study]\nmethod = \"morris\"\nsamples = 40\nseed = 2\n" +
                                      Factors(2, 0, 1) + "[[output]]\nname = \"y\"\n",
                                  model, ScratchDir());
  const json& f = j["morris"]["outputs"][0]["factors"][0];
  EXPECT_LT(f["mu_star_low"].get<double>(), f["mu_star"].get<double>());
  EXPECT_GT(f["mu_star_high"].get<double>(), f["mu_star"].get<double>());
  EXPECT_GE(f["mu_star_low"].get<double>(), 2.0 / 3 - 1e-12);
  EXPECT_LE(f["mu_star_high"].get<double>(), 4.0 / 3 + 1e-12);
}

// The same output over a design and over a random sample: P(y > 0.8) of a
// uniform is 0.2; an LHS estimates it with its Clopper-Pearson interval,
// while a grid's or Morris's points give the design's fraction, without a
// probability or an interval, and say so.
TEST(DesignStatistics, GridAndMorrisReportFractionsNotProbabilities) {
  FunctionModel model([](std::span<const double> x) { return std::vector<double>{x[0]}; });
  const std::string tail = Factors(2, 0, 1) + "[[output]]\nname = \"y\"\nmax = 0.8\n";
  struct Case {
    const char* method;
    const char* basis;
  };
  for (const Case& c : {Case{"[study]\nmethod = \"grid\"\nlevels = 4\n", "design"},
                        Case{"[study]\nmethod = \"morris\"\nsamples = 10\n", "design"},
                        Case{"[study]\nmethod = \"lhs\"\nsamples = 200\n", "probability"}}) {
    SCOPED_TRACE(c.method);
    const json j = RunFunctionStudy(c.method + tail, model, ScratchDir());
    EXPECT_EQ(j["basis"], c.basis);
    const json& d = j["distribution"][0];
    EXPECT_EQ(d["basis"], c.basis);
    const json& e = d["exceedance"];
    EXPECT_TRUE(e.contains("fraction"));
    const bool random = std::string(c.basis) == "probability";
    EXPECT_EQ(e.contains("probability"), random);
    EXPECT_EQ(e.contains("low"), random);
    if (random) {
      EXPECT_NEAR(e["probability"].get<double>(), 0.2, 1e-12);
    }
  }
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

// Regional sensitivity on a function whose failing region is known: a run
// fails where x1 > 0.8 and exceeds the limit of z where x2 > 0.7; each
// criterion names its factor alone, and the failure map is drawn over x1.
TEST(RegionalSensitivity, NamesTheFactorOfAKnownFailingRegion) {
  class FailsAboveEight : public host::study::StudyModel {
   public:
    std::optional<std::string> Check(std::span<const double>) const override { return {}; }
    host::study::RunOutcome Run(std::span<const double> x) override {
      host::study::RunOutcome o;
      if (x[0] > 0.8) {
        o.status = host::study::RunStatus::kFailed;
        o.message = "stopped at t = " + std::to_string(10 * x[0]) + " d: the tank drained";
      }
      o.outputs = {x[1] + 0.01 * x[2]};
      return o;
    }
  } model;
  const json j = RunFunctionStudy("[study]\nmethod = \"lhs\"\nsamples = 400\nseed = 8\n" +
                                      Factors(3, 0, 1) + "[[output]]\nname = \"z\"\nmax = 0.7\n",
                                  model, ScratchDir());
  const json& criteria = j["regional"]["criteria"];
  ASSERT_EQ(criteria.size(), 2u);
  struct Expected {
    const char* criterion;
    int factor;
  };
  const Expected expected[] = {{"failure", 0}, {"z", 1}};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(criteria[c].dump());
    EXPECT_EQ(criteria[c]["criterion"], expected[c].criterion);
    EXPECT_EQ(criteria[c]["ranking"][0], expected[c].factor);
    for (int f = 0; f < 3; ++f) {
      const double p = criteria[c]["factors"][f]["p"];
      if (f == expected[c].factor)
        EXPECT_LT(p, 1e-10);
      else
        EXPECT_GT(p, 0.01);
    }
  }
  EXPECT_EQ(criteria[0]["failing"], 80);
  EXPECT_EQ(j["regional"]["map"]["factors"][0], 0);
  // 80 failures at 80 different days are one reason.
  ASSERT_EQ(j["failure_groups"].size(), 1u);
  EXPECT_EQ(j["failure_groups"][0]["count"], 80);
  EXPECT_EQ(j["failure_groups"][0]["reason"], "failed: stopped at t = # d: the tank drained");
}

// PRCC of two factors is the partial correlation of the ranks, which for two
// has the closed form (r_y1 - r_y2 r_12) / sqrt((1 - r_y2^2)(1 - r_12^2)) of
// the Spearman correlations; SRC of an exact linear model is b_i sd_i / sd_y
// with R^2 = 1.
TEST(RegressionCoefficients, PrccByHandAndSrcOfALinearModel) {
  const std::vector<std::vector<double>> x = {{1, 2, 3, 4, 5, 6, 7, 8}, {3, 1, 4, 1.5, 5, 9, 2, 6}};
  const std::vector<double> y = {2, 1, 5, 3, 4, 8, 6, 7};
  const double ry1 = host::study::Spearman(x[0], y), ry2 = host::study::Spearman(x[1], y),
               r12 = host::study::Spearman(x[0], x[1]);
  const std::vector<double> prcc = host::study::PartialRankCorrelations(x, y);
  EXPECT_NEAR(prcc[0], (ry1 - ry2 * r12) / std::sqrt((1 - ry2 * ry2) * (1 - r12 * r12)), 1e-12);
  EXPECT_NEAR(prcc[1], (ry2 - ry1 * r12) / std::sqrt((1 - ry1 * ry1) * (1 - r12 * r12)), 1e-12);
  // The numbers themselves, worked out by hand from the ranks.
  EXPECT_NEAR(ry1, 0.833333333333333, 1e-12);
  std::vector<double> linear(8);
  for (size_t i = 0; i < 8; ++i) linear[i] = 2 * x[0][i] - 0.5 * x[1][i] + 3;
  const host::study::Regression fit = host::study::StandardisedRegression(x, linear);
  auto sd = [](const std::vector<double>& v) {
    double m = 0, ss = 0;
    for (double e : v) m += e / v.size();
    for (double e : v) ss += (e - m) * (e - m);
    return std::sqrt(ss / (v.size() - 1));
  };
  EXPECT_NEAR(fit.coefficients[0], 2 * sd(x[0]) / sd(linear), 1e-12);
  EXPECT_NEAR(fit.coefficients[1], -0.5 * sd(x[1]) / sd(linear), 1e-12);
  EXPECT_NEAR(fit.r_squared, 1, 1e-12);
}

// Kolmogorov-Smirnov: D of two samples by hand, and p from the tail series.
TEST(RegressionCoefficients, TwoSampleKolmogorovSmirnov) {
  const auto ks = host::study::TwoSampleKs({1, 2, 3, 4}, {3, 5, 6, 7, 8});
  EXPECT_NEAR(ks.d, 0.8, 1e-15);  // after 2: 2/4 against 0; after 4: 1 against 1/5
  const double n = std::sqrt(4.0 * 5 / 9), lambda = (n + 0.12 + 0.11 / n) * 0.8;
  double tail = 0;
  for (int j = 1; j < 50; ++j)
    tail += 2 * std::pow(-1, j - 1) * std::exp(-2.0 * j * j * lambda * lambda);
  EXPECT_NEAR(ks.p, tail, 1e-12);
  EXPECT_EQ(host::study::TwoSampleKs({1, 2}, {1, 2}).d, 0);
}

// A run that takes longer than max_run_seconds has its worker ended and is a
// row with status timeout; the study goes on with a new worker.
TEST(Workers, ARunBeyondTheTimeLimitIsEndedAndRecorded) {
  FunctionModel model([](std::span<const double> x) {
    if (x[0] > 0.75) std::this_thread::sleep_for(std::chrono::seconds(60));
    return std::vector<double>{x[0]};
  });
  const fs::path dir = ScratchDir();
  const auto start = std::chrono::steady_clock::now();
  const json j =
      RunFunctionStudy("[study]\nmethod = \"grid\"\nlevels = 5\nmax_run_seconds = 0.5\n" +
                           Factors(1, 0, 1) + "[[output]]\nname = \"y\"\n",
                       model, dir, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(j["runs"]["ok"], 4);
  EXPECT_EQ(j["runs"]["timeout"], 1);
  EXPECT_EQ(j["failures"][0]["sample"], 4);
  EXPECT_NE(j["failures"][0]["message"].get<std::string>().find("max_run_seconds = 0.5 s"),
            std::string::npos);
  EXPECT_NE(ReadText(dir / "study.csv").find(",timeout,"), std::string::npos);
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
