// LU factors of a sparse matrix of fixed pattern that is factored again and
// again with new values, as the integrator's Newton matrix is.
//
// The orderings come from KLU, once: its block triangular form, its
// fill-reducing column order and the row pivots of its partial pivoting.
// With those fixed, the pattern of the factors is fixed too, so every
// later factorisation and every solve runs through index lists made once,
// without the searches, scaling and bookkeeping of a general sparse
// factorisation. A pivot that has become small against its column (below
// KLU's own threshold) sends the matrix back to KLU for new row pivots.
#ifndef NEROLA_HOST_SIMULATION_SPARSE_LU_H
#define NEROLA_HOST_SIMULATION_SPARSE_LU_H

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace nerola::host {

class SparseLu {
 public:
  // The pattern in compressed columns: column j's rows are
  // rows[column_start[j]] to rows[column_start[j + 1] - 1].
  SparseLu(std::vector<int> column_start, std::vector<int> rows);
  ~SparseLu();
  SparseLu(const SparseLu&) = delete;
  SparseLu& operator=(const SparseLu&) = delete;

  // Whether these arrays are the pattern the factors were made for.
  bool HasPattern(std::span<const int> column_start, std::span<const int> rows) const;

  // Factors the matrix with these values, in the pattern's order. False if
  // it is singular (or not finite) even with new pivots.
  bool Factor(std::span<const double> values);

  // Solves A x = b in place: `b` in, x out. After a successful Factor only.
  void Solve(std::span<double> b) const;
  // Solves A x = b into `x`, which may be `b`.
  void Solve(std::span<const double> b, std::span<double> x) const;

  // Times KLU chose the row pivots (once at the start, then after each
  // pivot that became too small).
  long pivot_orderings() const { return pivot_orderings_; }
  // Diagonal blocks of the block triangular form (0 before a Factor).
  std::size_t blocks() const { return block_start_.empty() ? 0 : block_start_.size() - 1; }

 private:
  class Klu;
  bool Pivot(std::span<const double> values);
  void BuildSchedule(std::vector<int> row_of_pivot, std::vector<int> column_order,
                     std::vector<int> block_start);
  enum class Refactor { kDone, kSmallPivot, kSingular };
  Refactor Refactorize(std::span<const double> values, bool check_pivots);

  int n_ = 0;
  std::vector<int> column_start_, rows_;
  std::unique_ptr<Klu> klu_;
  long pivot_orderings_ = 0;
  bool have_schedule_ = false;

  // In the permuted order: row k of the factors is the matrix's row
  // pivot_row_[k], column k its column column_order_[k].
  std::vector<int> pivot_row_, column_order_;
  // Blocks of the block triangular form, [block_start_[b], block_start_[b + 1]).
  std::vector<int> block_start_;
  // One over KLU's scale of each permuted row, for the pivot test.
  std::vector<double> inverse_row_scale_;

  // The solve is a list of row tasks, in the order they run: task t takes
  // the entries [task_start_[t], task_start_[t + 1]) of its row
  // task_row_[t] (permuted), each times the unknown of entry_column_,
  // from that row's value and divides by its divisor (one for a forward
  // step, the pivot for the row's last). `values_` holds the entries in
  // that order, then the tasks' divisors, so that both sweeps read their
  // values one after the other and the factorisation writes in place.
  std::vector<int> task_row_, task_out_, task_start_, entry_column_;
  std::vector<double> values_;

  // The factorisation: the matrix's values go to `values_` (the positions
  // of fill-in start at zero); then, column by column, each entry of the
  // factors in `update_position_` order is its start value less the
  // products of the pairs (L, U) of positions in `updates_`, up to
  // `update_end_`, by ascending inner index. A column's entries are those
  // of U above the pivot, the pivot at `column_pivot_[k]`, and those of L
  // below it up to column_pivot_[k + 1]'s column start `column_end_[k]`.
  struct Update {
    int l, u;
  };
  std::vector<int> scatter_from_, scatter_to_, fill_position_;
  std::vector<int> update_position_, update_end_, update_row_;
  std::vector<int> column_pivot_, column_end_;
  std::vector<Update> updates_;
  mutable std::vector<double> work_;  // the solve's permuted right-hand side
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_SPARSE_LU_H
