// What the tests of our LU factors measure them against: a fresh KLU
// factorisation of the same matrix, and the two backward errors of a solve
//   normwise       |b - A x|_inf / (|A|_inf |x|_inf + |b|_inf)
//   componentwise  max_i |b - A x|_i / (|A| |x| + |b|)_i
// the second blind to the scaling of rows and columns. A stable solve keeps
// both near the unit round-off u times the growth of its factors.
#ifndef NEROLA_TESTS_HOST_SIMULATION_KLU_REFERENCE_H
#define NEROLA_TESTS_HOST_SIMULATION_KLU_REFERENCE_H

#include <klu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nerola::testing {

inline constexpr double kUnitRoundOff = std::numeric_limits<double>::epsilon() / 2;

// In compressed columns, as SparseLu takes it.
struct Matrix {
  int n = 0;
  std::vector<int> column_start, rows;
  std::vector<double> values;
};

struct BackwardErrors {
  double normwise = 0, componentwise = 0;
};

inline BackwardErrors BackwardError(const Matrix& a, const std::vector<double>& x,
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
inline std::vector<double> SolveWithKlu(const Matrix& a, const std::vector<double>& b) {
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

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_SIMULATION_KLU_REFERENCE_H
