/*
 * Scales each sensitivity column by its parameter's value, ranks the parameters by the size of the
 * scaled columns and measures how nearly groups of those columns depend on one another. The
 * ranking and the collinearity indices share the one scaled matrix. AnalyseIdentifiability lists
 * the subsets with an index of 0 first, then lets CollinearityIndex fill them in at the end.
 */
#include "host/fit/identifiability.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace nerola::host::fit {

double CollinearityIndex(const Eigen::MatrixXd& scaled, const std::vector<int>& columns) {
  Eigen::MatrixXd s(scaled.rows(), static_cast<Eigen::Index>(columns.size()));
  for (size_t k = 0; k < columns.size(); ++k) {
    const double norm = scaled.col(columns[k]).norm();
    // Written as a negation so that a NaN norm ends here too, before the division spreads it
    // through the matrix.
    if (!(norm > 0)) return std::numeric_limits<double>::infinity();
    s.col(static_cast<Eigen::Index>(k)) = scaled.col(columns[k]) / norm;
  }
  // With unit columns the diagonal is 1 and the rest are cosines: two columns at cosine 0.99 have
  // eigenvalues 1.99 and 0.01, hence an index of 10.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(s.transpose() * s,
                                                             Eigen::EigenvaluesOnly);
  const double smallest = eigen.eigenvalues().minCoeff();
  // Rounding can leave the smallest eigenvalue of dependent columns at or just below 0, where the
  // root would give no usable number.
  return smallest > 0 ? 1.0 / std::sqrt(smallest) : std::numeric_limits<double>::infinity();
}

Identifiability AnalyseIdentifiability(const Eigen::MatrixXd& sensitivity,
                                       const std::vector<double>& values) {
  const Eigen::Index n = sensitivity.rows();
  const int p = static_cast<int>(sensitivity.cols());
  Eigen::MatrixXd scaled = sensitivity;
  for (int j = 0; j < p; ++j) scaled.col(j) *= values[static_cast<size_t>(j)];
  Identifiability result;
  for (int j = 0; j < p; ++j) {
    ParameterSensitivity s;
    s.parameter = j;
    s.information = scaled.col(j).squaredNorm();
    s.msqr = n > 0 ? std::sqrt(s.information / static_cast<double>(n)) : 0;
    s.mean_abs = n > 0 ? scaled.col(j).cwiseAbs().mean() : 0;
    s.max_abs = n > 0 ? scaled.col(j).cwiseAbs().maxCoeff() : 0;
    s.identifiable = s.information >= kLeastInformation;
    result.ranking.push_back(s);
  }
  // Stable, so parameters of equal msqr keep their index order.
  std::stable_sort(
      result.ranking.begin(), result.ranking.end(),
      [](const ParameterSensitivity& a, const ParameterSensitivity& b) { return a.msqr > b.msqr; });
  if (p > kMostParametersForSubsets) {
    // Too many subsets to list: pairs and the whole set.
    for (int a = 0; a < p; ++a) {
      for (int b = a + 1; b < p; ++b) result.subsets.push_back({{a, b}, 0});
    }
    std::vector<int> all(static_cast<size_t>(p));
    for (int j = 0; j < p; ++j) all[static_cast<size_t>(j)] = j;
    result.subsets.push_back({all, 0});
  } else {
    for (int size = 2; size <= p; ++size) {
      // Bit j of the mask stands for parameter j. For p = 3, size 2 picks masks 3, 5 and 6, that
      // is {0,1}, {0,2} and {1,2}, and size 3 picks mask 7.
      for (unsigned mask = 0; mask < (1u << p); ++mask) {
        if (std::popcount(mask) != size) continue;
        Subset subset;
        for (int j = 0; j < p; ++j) {
          if ((mask & (1u << j)) != 0) subset.parameters.push_back(j);
        }
        result.subsets.push_back(subset);
      }
    }
  }
  for (Subset& s : result.subsets) s.collinearity = CollinearityIndex(scaled, s.parameters);
  return result;
}

}  // namespace nerola::host::fit
