#include "host/simulation/sparse_jacobian.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace nerola::host {
namespace {

// Increments of the difference quotients, relative to a state's scale: the
// square root of the machine epsilon balances truncation and rounding.
const double kRelativeIncrement = std::sqrt(std::numeric_limits<double>::epsilon());
// For the pattern the perturbation is larger, so that weak couplings show.
constexpr double kPatternIncrement = 1e-4;
constexpr double kMinScale = 1.0;

}  // namespace

SparseJacobian::SparseJacobian(OdeSystem& system, double t, std::span<const double> y,
                               std::span<const double> scale)
    : system_(system), scale_(scale.begin(), scale.end()) {
  const size_t n = y.size();
  for (double& s : scale_) s = std::max(std::fabs(s), kMinScale);
  y_work_.assign(y.begin(), y.end());
  f_work_.resize(n);
  std::vector<double> f0(n);
  // Limits and cuts count as engaged while the pattern is found.
  struct PatternSearch {
    OdeSystem& system;
    explicit PatternSearch(OdeSystem& s) : system(s) { system.SetPatternSearch(true); }
    ~PatternSearch() { system.SetPatternSearch(false); }
  } pattern_search(system_);
  ++pattern_evaluations_;
  if (!system_.Evaluate(t, y, f0)) throw std::runtime_error("right-hand side failed at the start");

  // A derivative that moves when state j moves, in either direction, is in
  // column j's pattern.
  std::vector<std::vector<int>> pattern(n);
  for (size_t j = 0; j < n; ++j) {
    std::vector<bool> hit(n, false);
    hit[j] = true;
    for (double sign : {1.0, -1.0}) {
      y_work_[j] = y[j] + sign * kPatternIncrement * std::max(std::fabs(y[j]), scale_[j]);
      ++pattern_evaluations_;
      if (system_.Evaluate(t, y_work_, f_work_)) {
        for (size_t i = 0; i < n; ++i) {
          if (f_work_[i] != f0[i]) hit[i] = true;
        }
      }
    }
    y_work_[j] = y[j];
    for (size_t i = 0; i < n; ++i) {
      if (hit[i]) pattern[j].push_back(static_cast<int>(i));
    }
  }
  column_start_.assign(1, 0);
  for (size_t j = 0; j < n; ++j) {
    rows_.insert(rows_.end(), pattern[j].begin(), pattern[j].end());
    column_start_.push_back(static_cast<int>(rows_.size()));
  }

  // Greedy grouping: a column joins the first group none of whose columns
  // touches one of its rows.
  std::vector<std::vector<bool>> rows_taken;
  for (size_t j = 0; j < n; ++j) {
    size_t g = 0;
    for (; g < groups_.size(); ++g) {
      bool free = true;
      for (int i : pattern[j]) free = free && !rows_taken[g][i];
      if (free) break;
    }
    if (g == groups_.size()) {
      groups_.emplace_back();
      rows_taken.emplace_back(n, false);
    }
    groups_[g].push_back(static_cast<int>(j));
    for (int i : pattern[j]) rows_taken[g][i] = true;
  }
}

double SparseJacobian::Increment(int j, double y) const {
  return kRelativeIncrement * std::max(std::fabs(y), scale_[j]);
}

bool SparseJacobian::Evaluate(double t, std::span<const double> y, std::span<const double> fy,
                              std::span<double> values, long& evaluations) {
  std::copy(y.begin(), y.end(), y_work_.begin());
  for (const std::vector<int>& group : groups_) {
    for (int j : group) y_work_[j] = y[j] + Increment(j, y[j]);
    ++evaluations;
    if (!system_.Evaluate(t, y_work_, f_work_)) return false;
    for (int j : group) {
      // The increment as represented after the addition.
      const double h = y_work_[j] - y[j];
      for (int k = column_start_[j]; k < column_start_[j + 1]; ++k) {
        values[k] = (f_work_[rows_[k]] - fy[rows_[k]]) / h;
      }
      y_work_[j] = y[j];
    }
  }
  return true;
}

}  // namespace nerola::host
