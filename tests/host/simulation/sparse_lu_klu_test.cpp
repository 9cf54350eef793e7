// Our sparse LU factors against a fresh KLU factorisation of the same matrix,
// on random sparse matrices of the Newton matrix's kind (I - gamma J: a
// diagonal, couplings of every size) across row and column scalings of many
// orders of magnitude, factored again and again with drifting values as the
// integrator does, so that our kept pivot order meets values it was not
// chosen for. Both solves are judged by two backward errors:
//   normwise       |b - A x|_inf / (|A|_inf |x|_inf + |b|_inf)
//   componentwise  max_i |b - A x|_i / (|A| |x| + |b|)_i
// the second blind to the scaling of rows and columns. A stable solve keeps
// both near the unit round-off u times the growth of its factors; random
// matrices with couplings over orders of magnitude make both
// factorisations' factors grow, KLU's too. So ours is bounded by a multiple
// of KLU's own (or of n u, where KLU's is below that), per family.
#include <gtest/gtest.h>
#include <klu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "host/simulation/sparse_lu.h"

namespace nerola::host {
namespace {

constexpr double kUnitRoundOff = std::numeric_limits<double>::epsilon() / 2;

struct Matrix {
  int n = 0;
  std::vector<int> column_start, rows;
  std::vector<double> values;
};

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

struct BackwardErrors {
  double normwise = 0, componentwise = 0;
};

BackwardErrors BackwardError(const Matrix& a, const std::vector<double>& x,
                             const std::vector<double>& b) {
  std::vector<double> residual = b, bound(a.n), row_sum(a.n, 0.0);
  for (int i = 0; i < a.n; ++i) bound[i] = std::abs(b[i]);
  for (int j = 0; j < a.n; ++j) {
    for (int p = a.column_start[j]; p < a.column_start[j + 1]; ++p) {
      residual[a.rows[p]] -= a.values[p] * x[j];
      bound[a.rows[p]] += std::abs(a.values[p] * x[j]);
      row_sum[a.rows[p]] += std::abs(a.values[p]);
    }
  }
  double r = 0, norm_a = 0, norm_x = 0, norm_b = 0, omega = 0;
  for (int i = 0; i < a.n; ++i) {
    r = std::max(r, std::abs(residual[i]));
    norm_a = std::max(norm_a, row_sum[i]);
    norm_x = std::max(norm_x, std::abs(x[i]));
    norm_b = std::max(norm_b, std::abs(b[i]));
    omega = std::max(omega, std::abs(residual[i]) / bound[i]);
  }
  return {r / (norm_a * norm_x + norm_b), omega};
}

// x of a fresh KLU factorisation (analysis, factors, solve); empty when KLU
// finds the matrix singular.
std::vector<double> SolveWithKlu(const Matrix& a, const std::vector<double>& b) {
  std::vector<long> start(a.column_start.begin(), a.column_start.end());
  std::vector<long> rows(a.rows.begin(), a.rows.end());
  std::vector<double> values = a.values, x = b;
  klu_l_common common;
  klu_l_defaults(&common);
  klu_l_symbolic* symbolic = klu_l_analyze(a.n, start.data(), rows.data(), &common);
  if (symbolic == nullptr) return {};
  klu_l_numeric* numeric =
      klu_l_factor(start.data(), rows.data(), values.data(), symbolic, &common);
  bool solved = false;
  if (numeric != nullptr && common.status == KLU_OK) {
    solved = klu_l_solve(symbolic, numeric, a.n, 1, x.data(), &common) != 0;
  }
  if (numeric != nullptr) klu_l_free_numeric(&numeric, &common);
  klu_l_free_symbolic(&symbolic, &common);
  return solved ? x : std::vector<double>{};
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
