// What the measurements can tell about the parameters, from the
// sensitivities of the weighted residuals at the start of a fit, before any
// estimation:
//   - the sensitivity of each parameter: how far the simulated series move,
//     in standard deviations of the measurements, when the parameter moves
//     by its own value (s_ij = theta_j * d r_i / d theta_j); ranked by the
//     root mean square over the points (delta_msqr);
//   - the collinearity index of every subset of two or more parameters:
//     1 / sqrt(smallest eigenvalue of the normalised S_K' S_K); a subset
//     above the limit (about 10 to 20) cannot be determined together, as a
//     change of one is made up by the others;
//   - a parameter the data cannot see: one whose whole sensitivity vector
//     moves the sum of squares by less than one (doubling it changes the
//     fit by less than one standard deviation's worth).
#ifndef NEROLA_HOST_FIT_IDENTIFIABILITY_H
#define NEROLA_HOST_FIT_IDENTIFIABILITY_H

#include <Eigen/Dense>
#include <string>
#include <vector>

namespace nerola::host::fit {

// Below this sum of squared sensitivities a parameter is not identifiable.
inline constexpr double kLeastInformation = 1.0;
// Subsets are listed for up to this many parameters (2^p - p - 1 of them).
inline constexpr int kMostParametersForSubsets = 12;

struct ParameterSensitivity {
  int parameter = 0;
  double msqr = 0;         // sqrt(mean of s_ij^2)
  double mean_abs = 0;     // mean of |s_ij|
  double max_abs = 0;      // largest |s_ij|
  double information = 0;  // sum of s_ij^2
  bool identifiable = true;
};

struct Subset {
  std::vector<int> parameters;
  double collinearity = 0;  // infinite where the columns are dependent
};

struct Identifiability {
  std::vector<ParameterSensitivity> ranking;  // by decreasing msqr
  std::vector<Subset> subsets;                // by size, then by index
};

// `sensitivity`: d r_i / d theta_j of the weighted residuals (rows: points),
// `values`: theta at which they were taken.
Identifiability AnalyseIdentifiability(const Eigen::MatrixXd& sensitivity,
                                       const std::vector<double>& values);

// The collinearity index of the columns `columns` of `scaled` (each column
// normalised to unit length first); infinite when a column is 0.
double CollinearityIndex(const Eigen::MatrixXd& scaled, const std::vector<int>& columns);

}  // namespace nerola::host::fit

#endif  // NEROLA_HOST_FIT_IDENTIFIABILITY_H
