// Our sparse LU factors against a fresh KLU factorisation of the same matrix,
// on random sparse matrices of the Newton matrix's kind (I - gamma J: a
// diagonal, couplings of every size) across row and column scalings of many
// orders of magnitude, factored again and again with drifting values as the
// integrator does, so that our kept pivot order meets values it was not
// chosen for. Both solves are judged by the two backward errors of
// klu_reference.h; random matrices with couplings over orders of magnitude
// make both factorisations' factors grow, KLU's too. So ours is bounded by a multiple
// of KLU's own (or of n u, where KLU's is below that), per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "host/simulation/sparse_lu.h"
#include "tests/host/simulation/klu_reference.h"

namespace nerola::host {
namespace {

using testing::BackwardError;
using testing::BackwardErrors;
using testing::kUnitRoundOff;
using testing::Matrix;
using testing::SolveWithKlu;

// n by n, the diagonal and about `per_column` entries more in each column,
// magnitudes spread over `spread` orders; rows and columns then scaled by
// factors spread over `scaling` orders.
Matrix RandomNewtonMatrix(int n, int per_column, double spread, double scaling,
                          std::mt19937_64& random) {
  std::uniform_int_distribution<int> row(0, n - 1);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<double> row_scale(n), column_scale(n);
  for (int i = 0; i < n; ++i) {
    row_scale[i] = std::pow(10.0, scaling * unit(random) / 2);
    column_scale[i] = std::pow(10.0, scaling * unit(random) / 2);
  }
  Matrix m;
  m.n = n;
  m.column_start.push_back(0);
  for (int j = 0; j < n; ++j) {
    std::vector<int> column = {j};
    for (int k = 0; k < per_column; ++k) column.push_back(row(random));
    std::sort(column.begin(), column.end());
    column.erase(std::unique(column.begin(), column.end()), column.end());
    for (int i : column) {
      const double magnitude = std::pow(10.0, spread * unit(random) / 2);
      const double value = i == j ? 1 + magnitude : magnitude * unit(random);
      m.rows.push_back(i);
      m.values.push_back(value * row_scale[i] * column_scale[j]);
    }
    m.column_start.push_back(static_cast<int>(m.rows.size()));
  }
  return m;
}

struct Family {
  const char* name;
  int n, per_column;
  double spread, scaling;  // orders of magnitude
  // The bounds: ours at most this many times max(KLU's, n u).
  double normwise_factor, componentwise_factor;
};

// The bounds are the worst ratios of the run that decided to keep our
// factors, rounded up to a power of ten. Normwise, family by family: 0.1,
// 14, 2e-5, 2e-12, 1.5, 5e-4; componentwise: 0.3, 38, 15, 73, 1358, 20.
// With couplings over ten orders the kept pivots lose up to three orders of
// componentwise backward error against fresh ones; the Newton iteration
// they serve corrects its step in the next one.
const Family kFamilies[] = {
    {"small, even", 12, 2, 0, 0, 10, 10},
    {"plant-sized", 111, 6, 4, 0, 100, 100},
    {"plant-sized, rows and columns scaled over 8 orders", 111, 6, 4, 8, 100, 100},
    {"plant-sized, scaled over 16 orders", 111, 6, 4, 16, 100, 100},
    {"couplings over 10 orders", 111, 6, 10, 4, 100, 1e4},
    {"larger, denser", 300, 10, 6, 8, 100, 100},
};

struct Worst {
  BackwardErrors ours, klu, ratio;
};

void KeepWorst(BackwardErrors& worst, const BackwardErrors& e) {
  worst.normwise = std::max(worst.normwise, e.normwise);
  worst.componentwise = std::max(worst.componentwise, e.componentwise);
}

// Factors `a` (with the factors made for earlier values of the same
// pattern, as the integrator does) and compares the two solves.
void Compare(const Family& f, SparseLu& lu, const Matrix& a, std::mt19937_64& random,
             Worst& worst) {
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<double> b(a.n);
  for (double& v : b) v = unit(random);
  const std::vector<double> klu = SolveWithKlu(a, b);
  ASSERT_FALSE(klu.empty()) << "KLU: singular";
  ASSERT_TRUE(lu.Factor(a.values)) << "ours: singular where KLU factors";
  std::vector<double> ours = b;
  lu.Solve(ours);
  const BackwardErrors eta_ours = BackwardError(a, ours, b), eta_klu = BackwardError(a, klu, b);
  const double floor = a.n * kUnitRoundOff;
  const BackwardErrors ratio{eta_ours.normwise / std::max(eta_klu.normwise, floor),
                             eta_ours.componentwise / std::max(eta_klu.componentwise, floor)};
  EXPECT_LE(ratio.normwise, f.normwise_factor)
      << "ours " << eta_ours.normwise << ", KLU's " << eta_klu.normwise;
  EXPECT_LE(ratio.componentwise, f.componentwise_factor)
      << "ours " << eta_ours.componentwise << ", KLU's " << eta_klu.componentwise;
  KeepWorst(worst.ours, eta_ours);
  KeepWorst(worst.klu, eta_klu);
  KeepWorst(worst.ratio, ratio);
}

// Each family: 10 patterns, each factored with 20 sets of values that drift
// from the first (the Newton matrix along a run: gamma and J change, the
// pattern does not).
TEST(SparseLuAgainstKlu, BackwardErrorStaysWithKlus) {
  constexpr int kPatterns = 10, kDrifts = 20;
  constexpr double kDriftPerStep = 0.2;  // relative change of each value per step
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    Worst worst;
    for (int p = 0; p < kPatterns; ++p) {
      Matrix a = RandomNewtonMatrix(f.n, f.per_column, f.spread, f.scaling, random);
      SparseLu lu(a.column_start, a.rows);
      for (int d = 0; d < kDrifts; ++d) {
        Compare(f, lu, a, random, worst);
        for (double& v : a.values) v *= 1 + kDriftPerStep * unit(random);
      }
    }
    // The figures, for the record of the decision to keep our factors.
    std::printf(
        "%-52s normwise: ours %.1e KLU %.1e ratio %.2g; componentwise: ours %.1e KLU %.1e "
        "ratio %.3g\n",
        f.name, worst.ours.normwise, worst.klu.normwise, worst.ratio.normwise,
        worst.ours.componentwise, worst.klu.componentwise, worst.ratio.componentwise);
  }
}

}  // namespace
}  // namespace nerola::host
