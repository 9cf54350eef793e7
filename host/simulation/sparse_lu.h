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
  // `inverse_row_scale` is one over KLU's scale of each permuted row.
  void BuildSchedule(std::vector<int> row_of_pivot, std::vector<int> column_order,
                     std::vector<int> block_start, const std::vector<double>& inverse_row_scale);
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

  // The solve is a list of row tasks, in the order they run, over a copy
  // of the right-hand side: the unknown of permuted row k takes the place
  // of the matrix's row pivot_row_[k], so the copy needs no permutation. A
  // task takes its row's value less its entries times their unknowns
  // (entry_column_, in those places; n_ is an unknown that stays zero). A
  // forward step stops there; a row's last task divides by the pivot and
  // also gives the solution's entry `out`. A task's entries follow the
  // previous task's up to `end`. `values_` holds the entries in that
  // order, then the pivots of the dividing tasks, then a zero, so both
  // sweeps read their values one after the other and the factorisation
  // writes in place.
  struct Task {
    double* row;  // its unknown's place in `work_`: a pointer, one load the fewer
    int out, end;
  };
  std::vector<Task> tasks_;
  // The tasks in runs: forward steps up to task `forward_end`, then
  // dividing tasks up to `end`, each kind in a loop of its own, so a
  // forward step neither divides by one nor gives out what a later task
  // gives again.
  struct Run {
    const Task *forward_end, *end;
    const double* divisors;  // the first dividing task's
  };
  std::vector<Run> runs_;
  std::vector<int> entry_column_;
  std::vector<double> values_;
  // The matrix's entries outside the diagonal blocks (and those of the
  // factors that are the matrix's value alone, below), copied to `values_`.
  struct Copy {
    int from, to;
  };
  std::vector<Copy> copies_;

  // The factorisation, column by column: each entry of the factors is its
  // value in the matrix (entry_source_, or -1 for fill-in, which starts
  // at zero) less the products of its pairs of (L, U) positions in
  // `updates_`, which follow the previous entry's up to `updates_end`. A
  // column's entries are those of U from the top, the pivot, then those of
  // L. An entry of U that no update reaches is its matrix value alone: it
  // joins the copies above instead, which take fewer instructions.
  struct Update {
    int l, u;
  };
  // Pointers rather than indices: one load each per entry in the hot loop.
  struct Entry {
    const double* start;  // the value it starts from
    double* target;       // its place in `values_`
    // Its updates from the previous entry's end: a pair up to `fours`
    // where their count is not a multiple of four, then fours.
    const Update *fours, *updates_end;
    // One over KLU's scale of its permuted row: the pivot test's weight
    // for an entry of L, beside the entry so the test loads no index.
    double inverse_scale;
  };
  // Column k's pivot is entry `pivot`, its L's entries follow up to `end`.
  struct Column {
    const Entry *pivot, *end;
    double inverse_scale;  // the pivot's row's, as in Entry
  };
  std::vector<Entry> entries_;
  std::vector<int> entry_source_;
  std::vector<Column> columns_;
  std::vector<Update> updates_;
  // The matrix the entries' start values point into (made again when the
  // values arrive at another address).
  const double* start_base_ = nullptr;
  mutable std::vector<double> work_;  // the solve's permuted right-hand side
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_SPARSE_LU_H
