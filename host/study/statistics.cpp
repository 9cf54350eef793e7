/*
 * Provides the statistics behind the sensitivity measures: quantiles, ranks, correlations,
 * regressions and the two-sample Kolmogorov-Smirnov test. The rank-based measures replace values
 * by Ranks and then work linearly: Spearman is Pearson on ranks, and PartialRankCorrelations
 * applies Pearson to what Residuals leaves of them. Both least-squares fits build normal equations
 * and pass them to SolveSymmetric, whose refusal of a singular system reaches the caller as NaN.
 * Factor tables are stored by column, x[factor][run], and the functions share no state.
 */
#include "host/study/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

namespace nerola::host::study {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Stephens (1970): the finite-sample correction of the Kolmogorov statistic,
// lambda = (sqrt(n) + 0.12 + 0.11 / sqrt(n)) D.
constexpr double kStephensShift = 0.12, kStephensSlope = 0.11;
// The series of the Kolmogorov distribution's tail has converged when a term
// is this small against the sum; it needs few terms except near lambda = 0.
constexpr double kSeriesTolerance = 1e-12;
constexpr int kSeriesTerms = 200;

double Mean(std::span<const double> x) {
  return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

// Solves the symmetric positive definite system a z = b in place by
// Cholesky; false when a is singular (a column is a combination of others).
bool SolveSymmetric(std::vector<std::vector<double>>& a, std::vector<double>& b) {
  // Only the lower triangle of a is read, and it is overwritten by the factor L; b ends up holding
  // the solution. On failure both are left half changed, so callers must discard them.
  const size_t n = b.size();
  for (size_t j = 0; j < n; ++j) {
    double d = a[j][j];
    for (size_t k = 0; k < j; ++k) d -= a[j][k] * a[j][k];
    // d is what remains of column j after the earlier columns are taken out. The tolerance scales
    // with the diagonal because rounding rarely leaves an exact 0, and the negated comparison also
    // rejects NaN before the square root.
    if (!(d > 1e-12 * std::max(1.0, std::abs(a[j][j])))) return false;
    a[j][j] = std::sqrt(d);
    for (size_t i = j + 1; i < n; ++i) {
      double s = a[i][j];
      for (size_t k = 0; k < j; ++k) s -= a[i][k] * a[j][k];
      a[i][j] = s / a[j][j];
    }
  }
  // Forward substitution solves L w = b, each row using the entries already solved above it.
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < i; ++k) b[i] -= a[i][k] * b[k];
    b[i] /= a[i][i];
  }
  // Back substitution solves L^T z = w from the last row up; a[k][i] reads L as its transpose.
  for (size_t i = n; i-- > 0;) {
    for (size_t k = i + 1; k < n; ++k) b[i] -= a[k][i] * b[k];
    b[i] /= a[i][i];
  }
  return true;
}

// Residuals of the least-squares fit of y on the columns `use` of x (with an
// intercept); empty when the fit is singular.
std::vector<double> Residuals(const std::vector<std::vector<double>>& x,
                              const std::vector<size_t>& use, std::span<const double> y) {
  // Column 0 is the intercept's constant 1, so use[c - 1] is the factor behind column c and p is
  // one more than the factors used.
  const size_t n = y.size(), p = use.size() + 1;
  auto column = [&](size_t c, size_t row) { return c == 0 ? 1.0 : x[use[c - 1]][row]; };
  std::vector<std::vector<double>> normal(p, std::vector<double>(p, 0));
  std::vector<double> rhs(p, 0);
  for (size_t r = 0; r < n; ++r) {
    for (size_t i = 0; i < p; ++i) {
      rhs[i] += column(i, r) * y[r];
      for (size_t j = 0; j <= i; ++j) normal[i][j] += column(i, r) * column(j, r);
    }
  }
  for (size_t i = 0; i < p; ++i) {
    for (size_t j = i + 1; j < p; ++j) normal[i][j] = normal[j][i];
  }
  if (!SolveSymmetric(normal, rhs)) return {};
  std::vector<double> residuals(n);
  for (size_t r = 0; r < n; ++r) {
    double fit = 0;
    for (size_t i = 0; i < p; ++i) fit += rhs[i] * column(i, r);
    residuals[r] = y[r] - fit;
  }
  return residuals;
}

// P(K > lambda) of the Kolmogorov distribution: 2 sum (-1)^(j-1) exp(-2 j^2 lambda^2).
double KolmogorovTail(double lambda) {
  // For lambda = 1 the terms 0.13534 and -0.00034 already give 2 * 0.1350 = 0.27. For a very large
  // lambda the first term underflows to 0, passes the convergence test and returns 0.
  if (lambda <= 0) return 1;
  double sum = 0, sign = 1;
  for (int j = 1; j <= kSeriesTerms; ++j) {
    const double term = sign * std::exp(-2.0 * j * j * lambda * lambda);
    sum += term;
    if (std::abs(term) <= kSeriesTolerance * std::abs(sum)) return std::clamp(2 * sum, 0.0, 1.0);
    sign = -sign;
  }
  return 1;  // lambda near 0: the series does not settle, and the tail is 1
}

}  // namespace

// Interpolates linearly between neighbours; `sorted` must be ascending and p within 0 to 1. Five
// values at p = 0.025 give h = 0.1, a tenth of the way from the first to the second.
double Quantile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return kNaN;
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const size_t lo = static_cast<size_t>(std::floor(h));
  // At p = 1, lo is already the last element, so hi is held there instead of passing the end.
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// Ranks count from 1 and ties share their average: 10, 20, 20, 30 become 1, 2.5, 2.5, 4. x must
// hold no NaN, which would break the ordering the sort relies on.
std::vector<double> Ranks(std::span<const double> x) {
  std::vector<size_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  std::vector<double> ranks(x.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]]) ++j;
    const double average = (static_cast<double>(i) + static_cast<double>(j)) / 2 + 1;
    for (size_t t = i; t <= j; ++t) ranks[order[t]] = average;
    i = j + 1;
  }
  return ranks;
}

// y must be at least as long as x. The sums are left undivided because the sample size cancels in
// the quotient; a constant x or y has no correlation and gives NaN.
double Pearson(std::span<const double> x, std::span<const double> y) {
  const size_t n = x.size();
  if (n < 2) return kNaN;
  const double mx = Mean(x), my = Mean(y);
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : kNaN;
}

double Spearman(std::span<const double> x, std::span<const double> y) {
  const std::vector<double> rx = Ranks(x), ry = Ranks(y);
  return Pearson(rx, ry);
}

// Fits y on all factors after scaling each to mean 0 and standard deviation 1, so a coefficient is
// the change of y in its standard deviations per standard deviation of the factor. Centring makes
// an intercept unnecessary. Every early return leaves the coefficients and r_squared NaN.
Regression StandardisedRegression(const std::vector<std::vector<double>>& x,
                                  std::span<const double> y) {
  const size_t k = x.size(), n = y.size();
  Regression result;
  result.coefficients.assign(k, kNaN);
  result.r_squared = kNaN;
  // k coefficients and a mean are estimated, so with k + 1 runs or fewer the fit would have no
  // residual freedom left.
  if (n <= k + 1) return result;
  auto standardised = [n](std::span<const double> v) {
    const double m = Mean(v);
    double ss = 0;
    for (double e : v) ss += (e - m) * (e - m);
    const double sd = std::sqrt(ss / static_cast<double>(n - 1));
    std::vector<double> z(n);
    for (size_t i = 0; i < n; ++i) z[i] = sd > 0 ? (v[i] - m) / sd : 0;
    return std::pair{z, sd > 0};
  };
  std::vector<std::vector<double>> zx(k);
  for (size_t i = 0; i < k; ++i) {
    bool varies = false;
    std::tie(zx[i], varies) = standardised(x[i]);
    // A single constant factor voids the whole regression, since its zero column would make the
    // system singular.
    if (!varies) return result;
  }
  const auto [zy, y_varies] = standardised(y);
  if (!y_varies) return result;
  std::vector<std::vector<double>> normal(k, std::vector<double>(k, 0));
  std::vector<double> rhs(k, 0);
  for (size_t r = 0; r < n; ++r) {
    for (size_t i = 0; i < k; ++i) {
      rhs[i] += zx[i][r] * zy[r];
      for (size_t j = 0; j < k; ++j) normal[i][j] += zx[i][r] * zx[j][r];
    }
  }
  // The solver works in place, so the right-hand side is handed over as a copy that becomes the
  // coefficients.
  std::vector<double> beta = rhs;
  if (!SolveSymmetric(normal, beta)) return result;
  double ss_residual = 0, ss_total = 0;
  for (size_t r = 0; r < n; ++r) {
    double fit = 0;
    for (size_t i = 0; i < k; ++i) fit += beta[i] * zx[i][r];
    ss_residual += (zy[r] - fit) * (zy[r] - fit);
    ss_total += zy[r] * zy[r];
  }
  result.coefficients = beta;
  result.r_squared = 1 - ss_residual / ss_total;
  return result;
}

// Correlates factor i with y after the linear effect of the other factors has been removed from
// the ranks of both. A singular fit leaves NaN for that factor only, and the loop goes on.
std::vector<double> PartialRankCorrelations(const std::vector<std::vector<double>>& x,
                                            std::span<const double> y) {
  const size_t k = x.size();
  std::vector<double> result(k, kNaN);
  if (y.size() <= k + 1) return result;
  std::vector<std::vector<double>> rx(k);
  for (size_t i = 0; i < k; ++i) rx[i] = Ranks(x[i]);
  const std::vector<double> ry = Ranks(y);
  for (size_t i = 0; i < k; ++i) {
    std::vector<size_t> others;
    for (size_t j = 0; j < k; ++j) {
      if (j != i) others.push_back(j);
    }
    const std::vector<double> ex = Residuals(rx, others, rx[i]);
    const std::vector<double> ey = Residuals(rx, others, ry);
    if (!ex.empty() && !ey.empty()) result[i] = Pearson(ex, ey);
  }
  return result;
}

// Takes its samples by value because it sorts them. For {1, 2} and {2, 3} the gap is 0.5 after
// value 1 and 1 - 0.5 after value 2, so D = 0.5. The walk may stop when one sample runs out: its
// distribution function is then 1 and the gap can only shrink.
KolmogorovSmirnov TwoSampleKs(std::vector<double> a, std::vector<double> b) {
  KolmogorovSmirnov result;
  if (a.empty() || b.empty()) return {kNaN, kNaN};
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Step past every copy of the smaller value in both, so that ties move
    // both distribution functions at once.
    const double v = std::min(a[i], b[j]);
    while (i < a.size() && a[i] == v) ++i;
    while (j < b.size() && b[j] == v) ++j;
    result.d =
        std::max(result.d, std::abs(static_cast<double>(i) / na - static_cast<double>(j) / nb));
  }
  // n is the square root of the effective sample size: two samples of 100 count as 50.
  const double n = std::sqrt(na * nb / (na + nb));
  result.p = KolmogorovTail((n + kStephensShift + kStephensSlope / n) * result.d);
  return result;
}

}  // namespace nerola::host::study
