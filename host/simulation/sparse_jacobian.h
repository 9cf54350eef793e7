// A finite-difference Jacobian that uses its sparsity: the pattern is found
// by perturbing one state at a time, the columns are grouped so that no two
// columns of a group share a row, and one right-hand side per group fills
// every column of the group.
#ifndef NEROLA_HOST_SPARSE_JACOBIAN_H
#define NEROLA_HOST_SPARSE_JACOBIAN_H

#include <span>
#include <vector>

#include "host/simulation/integrator.h"

namespace nerola::host {

class SparseJacobian {
 public:
  // Finds the pattern of d f / d y at (t, y) with per-state scales `scale`
  // (magnitudes of the states; increments are relative to them). The
  // diagonal is always in the pattern.
  SparseJacobian(OdeSystem& system, double t, std::span<const double> y,
                 std::span<const double> scale);

  int size() const { return static_cast<int>(column_start_.size()) - 1; }
  int nonzeros() const { return static_cast<int>(rows_.size()); }
  int groups() const { return static_cast<int>(groups_.size()); }
  // Right-hand sides spent on finding the pattern.
  long pattern_evaluations() const { return pattern_evaluations_; }
  // Compressed sparse columns: column j's rows are rows()[column_start()[j] ..
  // column_start()[j + 1]).
  const std::vector<int>& column_start() const { return column_start_; }
  const std::vector<int>& rows() const { return rows_; }

  // The values, in the pattern's order, at (t, y) with f(t, y) = `fy`.
  // Returns false if the system failed. `evaluations` counts the
  // right-hand sides used.
  bool Evaluate(double t, std::span<const double> y, std::span<const double> fy,
                std::span<double> values, long& evaluations);

 private:
  double Increment(int j, double y) const;

  OdeSystem& system_;
  std::vector<double> scale_;
  std::vector<int> column_start_;
  std::vector<int> rows_;
  std::vector<std::vector<int>> groups_;
  std::vector<double> y_work_, f_work_;
  long pattern_evaluations_ = 0;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SPARSE_JACOBIAN_H
