#include "host/simulation/sparse_lu.h"

#include <klu.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace nerola::host {
namespace {

// A pivot is kept while, in the rows as KLU scaled them, it is at least this
// share of the largest candidate below it: KLU's own threshold for
// preferring the diagonal.
constexpr double kPivotThreshold = 0.001;

std::size_t At(int index) { return static_cast<std::size_t>(index); }

}  // namespace

// KLU's analysis of the pattern, kept for choosing pivots again.
class SparseLu::Klu {
 public:
  Klu(int n, std::span<const int> column_start, std::span<const int> rows)
      : column_start(column_start.begin(), column_start.end()), rows(rows.begin(), rows.end()) {
    klu_l_defaults(&common);
    symbolic = klu_l_analyze(n, this->column_start.data(), this->rows.data(), &common);
    if (symbolic == nullptr) {
      throw std::runtime_error("KLU could not analyse the Jacobian's pattern (status " +
                               std::to_string(common.status) + ")");
    }
  }
  ~Klu() { klu_l_free_symbolic(&symbolic, &common); }
  Klu(const Klu&) = delete;
  Klu& operator=(const Klu&) = delete;

  klu_l_common common;
  klu_l_symbolic* symbolic = nullptr;
  std::vector<SuiteSparse_long> column_start, rows;
};

SparseLu::SparseLu(std::vector<int> column_start, std::vector<int> rows)
    : n_(static_cast<int>(column_start.size()) - 1),
      column_start_(std::move(column_start)),
      rows_(std::move(rows)) {
  if (n_ < 1 || static_cast<std::size_t>(column_start_.back()) != rows_.size()) {
    throw std::invalid_argument("SparseLu: the column starts do not match the rows");
  }
  klu_ = std::make_unique<Klu>(n_, column_start_, rows_);
  work_.assign(At(n_), 0.0);
}

SparseLu::~SparseLu() = default;

bool SparseLu::HasPattern(std::span<const int> column_start, std::span<const int> rows) const {
  return std::equal(column_start.begin(), column_start.end(), column_start_.begin(),
                    column_start_.end()) &&
         std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end());
}

bool SparseLu::Factor(std::span<const double> values) {
  if (have_schedule_ && Refactorize(values, true) == Refactor::kDone) return true;
  return Pivot(values);
}

// KLU factors the matrix with partial pivoting; its orderings become the
// schedule, which then factors the same values itself.
bool SparseLu::Pivot(std::span<const double> values) {
  std::vector<double> copy(values.begin(), values.end());
  klu_l_numeric* numeric = klu_l_factor(klu_->column_start.data(), klu_->rows.data(), copy.data(),
                                        klu_->symbolic, &klu_->common);
  if (numeric == nullptr || klu_->common.status != KLU_OK) {
    if (numeric != nullptr) klu_l_free_numeric(&numeric, &klu_->common);
    have_schedule_ = false;
    return false;
  }
  ++pivot_orderings_;
  const klu_l_symbolic& s = *klu_->symbolic;
  const auto n = At(n_);
  std::vector<int> row_of_pivot(numeric->Pnum, numeric->Pnum + n);
  std::vector<int> column_order(s.Q, s.Q + n);
  std::vector<int> block_start(s.R, s.R + s.nblocks + 1);
  inverse_row_scale_.assign(n, 1.0);
  if (numeric->Rs != nullptr) {
    // KLU leaves its row scales in the pivots' order.
    for (std::size_t k = 0; k < n; ++k) inverse_row_scale_[k] = 1.0 / numeric->Rs[k];
  }
  klu_l_free_numeric(&numeric, &klu_->common);
  BuildSchedule(row_of_pivot, column_order, block_start);
  // KLU accepted these pivots for these values: keep them unless singular.
  have_schedule_ = Refactorize(values, false) == Refactor::kDone;
  return have_schedule_;
}

// The fixed pattern of the factors, found once for the orderings: column k
// of a block holds the rows its entries reach through the columns of L
// before it (diagonal pivots, no cancellation assumed).
void SparseLu::BuildSchedule(std::vector<int> row_of_pivot, std::vector<int> column_order,
                             std::vector<int> block_start) {
  const auto n = At(n_);
  pivot_row_ = std::move(row_of_pivot);
  column_order_ = std::move(column_order);
  block_start_ = std::move(block_start);
  std::vector<int> position_of_row(n);
  for (std::size_t k = 0; k < n; ++k) position_of_row[At(pivot_row_[k])] = static_cast<int>(k);

  scatter_start_.assign(1, 0);
  off_start_.assign(1, 0);
  u_start_.assign(1, 0);
  l_start_.assign(1, 0);
  scatter_from_.clear();
  scatter_to_.clear();
  off_from_.clear();
  off_row_.clear();
  off_column_.clear();
  u_row_.clear();
  l_row_.clear();
  l_column_.clear();
  std::vector<char> reached(n, 0);
  for (std::size_t b = 0; b + 1 < block_start_.size(); ++b) {
    const int first = block_start_[b], end = block_start_[b + 1];
    for (int k = first; k < end; ++k) {
      const int column = column_order_[At(k)];
      for (int p = column_start_[At(column)]; p < column_start_[At(column) + 1]; ++p) {
        const int row = position_of_row[At(rows_[At(p)])];
        if (row >= end) throw std::logic_error("SparseLu: the blocks are not upper triangular");
        if (row >= first) {
          scatter_from_.push_back(p);
          scatter_to_.push_back(row);
          reached[At(row)] = 1;
        } else {
          off_from_.push_back(p);
          off_row_.push_back(row);
          off_column_.push_back(k);
        }
      }
      for (int j = first; j < k; ++j) {
        if (!reached[At(j)]) continue;
        u_row_.push_back(j);
        for (int l = l_start_[At(j)]; l < l_start_[At(j) + 1]; ++l) reached[At(l_row_[At(l)])] = 1;
      }
      for (int i = k + 1; i < end; ++i) {
        if (!reached[At(i)]) continue;
        l_row_.push_back(i);
        l_column_.push_back(k);
      }
      std::fill(reached.begin() + first, reached.begin() + end, 0);
      scatter_start_.push_back(static_cast<int>(scatter_from_.size()));
      off_start_.push_back(static_cast<int>(off_from_.size()));
      u_start_.push_back(static_cast<int>(u_row_.size()));
      l_start_.push_back(static_cast<int>(l_row_.size()));
    }
  }
  u_value_.assign(u_row_.size(), 0.0);
  l_value_.assign(l_row_.size(), 0.0);
  off_value_.assign(off_row_.size(), 0.0);
  u_diagonal_.assign(n, 0.0);
}

// Left-looking, column by column: the column's values scattered, the
// columns of L it reaches applied in ascending order, then split into U
// above the diagonal and L below it. `work_` is zero again on every return.
SparseLu::Refactor SparseLu::Refactorize(std::span<const double> values, bool check_pivots) {
  // Local pointers: the compiler need not reload them after every store.
  double* const x = work_.data();
  const double* const a = values.data();
  const int* const scatter_start = scatter_start_.data();
  const int* const scatter_from = scatter_from_.data();
  const int* const scatter_to = scatter_to_.data();
  const int* const off_start = off_start_.data();
  const int* const off_from = off_from_.data();
  const int* const u_start = u_start_.data();
  const int* const u_row = u_row_.data();
  const int* const l_start = l_start_.data();
  const int* const l_row = l_row_.data();
  const double* const inverse_scale = inverse_row_scale_.data();
  double* const off_value = off_value_.data();
  double* const u_value = u_value_.data();
  double* const l_value = l_value_.data();
  double* const u_diagonal = u_diagonal_.data();
  // The off-diagonal blocks are kept as they are.
  for (int o = 0; o < off_start[n_]; ++o) off_value[o] = a[off_from[o]];
  for (int k = 0; k < n_; ++k) {
    for (int s = scatter_start[k]; s < scatter_start[k + 1]; ++s)
      x[scatter_to[s]] = a[scatter_from[s]];
    for (int u = u_start[k]; u < u_start[k + 1]; ++u) {
      const int j = u_row[u];
      const double xj = x[j];
      x[j] = 0.0;
      u_value[u] = xj;
      const int l_end = l_start[j + 1];
      for (int l = l_start[j]; l < l_end; ++l) x[l_row[l]] -= l_value[l] * xj;
    }
    const double pivot = x[k];
    x[k] = 0.0;
    const int l_first = l_start[k], l_end = l_start[k + 1];
    Refactor problem = Refactor::kDone;
    if (!(pivot != 0.0 && std::isfinite(pivot))) {
      problem = Refactor::kSingular;
    } else if (check_pivots) {
      double largest = 0.0;
      for (int l = l_first; l < l_end; ++l) {
        largest = std::max(largest, std::fabs(x[l_row[l]]) * inverse_scale[l_row[l]]);
      }
      if (std::fabs(pivot) * inverse_scale[k] < kPivotThreshold * largest) {
        problem = Refactor::kSmallPivot;
      }
    }
    if (problem != Refactor::kDone) {
      for (int l = l_first; l < l_end; ++l) x[l_row[l]] = 0.0;
      return problem;
    }
    u_diagonal[k] = pivot;
    for (int l = l_first; l < l_end; ++l) {
      l_value[l] = x[l_row[l]] / pivot;
      x[l_row[l]] = 0.0;
    }
  }
  return Refactor::kDone;
}

// Block by block from the last: L, then U of the diagonal block, then the
// solved part taken from the rows of the blocks above through the
// off-diagonal entries.
void SparseLu::Solve(std::span<double> b) const {
  double* const y = work_.data();
  double* const out = b.data();
  const int* const pivot_row = pivot_row_.data();
  const int* const column_order = column_order_.data();
  const int* const off_start = off_start_.data();
  const int* const off_row = off_row_.data();
  const int* const off_column = off_column_.data();
  const int* const u_start = u_start_.data();
  const int* const u_row = u_row_.data();
  const int* const l_start = l_start_.data();
  const int* const l_row = l_row_.data();
  const int* const l_column = l_column_.data();
  const double* const off_value = off_value_.data();
  const double* const u_value = u_value_.data();
  const double* const l_value = l_value_.data();
  const double* const u_diagonal = u_diagonal_.data();
  for (int k = 0; k < n_; ++k) y[k] = out[pivot_row[k]];
  for (std::size_t block = block_start_.size() - 1; block-- > 0;) {
    const int first = block_start_[block], end = block_start_[block + 1];
    // The block's entries of L and of the off-diagonal blocks lie column
    // after column, so each sweep is one loop over them.
    for (int l = l_start[first]; l < l_start[end]; ++l) y[l_row[l]] -= l_value[l] * y[l_column[l]];
    for (int k = end - 1; k >= first; --k) {
      const double yk = y[k] / u_diagonal[k];
      y[k] = yk;
      for (int u = u_start[k]; u < u_start[k + 1]; ++u) y[u_row[u]] -= u_value[u] * yk;
    }
    for (int o = off_start[first]; o < off_start[end]; ++o) {
      y[off_row[o]] -= off_value[o] * y[off_column[o]];
    }
  }
  for (int k = 0; k < n_; ++k) {
    out[column_order[k]] = y[k];
    y[k] = 0.0;
  }
}

}  // namespace nerola::host
