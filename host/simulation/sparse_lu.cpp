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

// The products the solve takes per pass of its loop, after the first ones
// of a forward step or of a dividing task: a forward step's count is two
// more than a multiple of four, a dividing task's one more. These suit the
// tasks of the plant's Newton matrix best (dividing tasks are mostly of
// one entry or none, forward steps of one to fifteen).
constexpr std::size_t kSolveStep = 4, kFirstForward = 2, kFirstDividing = 1;
// The updates the factorisation takes per pass of its loop.
constexpr std::size_t kUpdateStep = 4;
// The matrix values the factorisation copies per pass of its loop.
constexpr std::size_t kCopyStep = 4;

std::size_t At(int index) { return static_cast<std::size_t>(index); }

// `sum` less the products of entries p to `end` (`values` times the
// unknowns `y` at `column`): kFirst of them, then kSolveStep per pass; p
// runs on to `end`.
template <std::size_t kFirst>
double LessProducts(double sum, const double* values, const int* column, const double* y,
                    std::ptrdiff_t& p, std::ptrdiff_t end) {
  for (std::size_t i = 0; i < kFirst; ++i) sum -= values[p + i] * y[column[p + i]];
  for (p += kFirst; p != end; p += kSolveStep) {
    sum -= values[p] * y[column[p]];
    sum -= values[p + 1] * y[column[p + 1]];
    sum -= values[p + 2] * y[column[p + 2]];
    sum -= values[p + 3] * y[column[p + 3]];
  }
  return sum;
}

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
  std::vector<double> inverse_row_scale(n, 1.0);
  if (numeric->Rs != nullptr) {
    // KLU leaves its row scales in the pivots' order.
    for (std::size_t k = 0; k < n; ++k) inverse_row_scale[k] = 1.0 / numeric->Rs[k];
  }
  klu_l_free_numeric(&numeric, &klu_->common);
  BuildSchedule(row_of_pivot, column_order, block_start, inverse_row_scale);
  // KLU accepted these pivots for these values: keep them unless singular.
  have_schedule_ = Refactorize(values, false) == Refactor::kDone;
  return have_schedule_;
}

// The fixed pattern of the factors, found once for the orderings: column k
// of a block holds the rows its entries reach through the columns of L
// before it (diagonal pivots, no cancellation assumed). From it, the
// solve's row tasks and the factorisation's updates.
void SparseLu::BuildSchedule(std::vector<int> row_of_pivot, std::vector<int> column_order,
                             std::vector<int> block_start,
                             const std::vector<double>& inverse_row_scale) {
  const auto n = At(n_);
  pivot_row_ = std::move(row_of_pivot);
  column_order_ = std::move(column_order);
  block_start_ = std::move(block_start);
  std::vector<int> position_of_row(n);
  for (std::size_t k = 0; k < n; ++k) position_of_row[At(pivot_row_[k])] = static_cast<int>(k);

  // Columns of U above the diagonal and of L below it (permuted rows,
  // ascending), each entry's column beside it.
  std::vector<int> u_start{0}, u_row, u_column, l_start{0}, l_row, l_column;
  // The matrix's entries outside the diagonal blocks, by row, in the order
  // the solve has always taken them: the last block's columns first.
  struct OffEntry {
    int column, from;
  };
  std::vector<std::vector<OffEntry>> off_of_row(n);
  std::vector<char> reached(n, 0);
  for (std::size_t b = 0; b + 1 < block_start_.size(); ++b) {
    const int first = block_start_[b], end = block_start_[b + 1];
    for (int k = first; k < end; ++k) {
      const int column = column_order_[At(k)];
      for (int p = column_start_[At(column)]; p < column_start_[At(column) + 1]; ++p) {
        const int row = position_of_row[At(rows_[At(p)])];
        if (row >= end) throw std::logic_error("SparseLu: the blocks are not upper triangular");
        if (row >= first) reached[At(row)] = 1;
      }
      for (int j = first; j < k; ++j) {
        if (!reached[At(j)]) continue;
        u_row.push_back(j);
        u_column.push_back(k);
        for (int l = l_start[At(j)]; l < l_start[At(j) + 1]; ++l) reached[At(l_row[At(l)])] = 1;
      }
      for (int i = k + 1; i < end; ++i) {
        if (!reached[At(i)]) continue;
        l_row.push_back(i);
        l_column.push_back(k);
      }
      std::fill(reached.begin() + first, reached.begin() + end, 0);
      u_start.push_back(static_cast<int>(u_row.size()));
      l_start.push_back(static_cast<int>(l_row.size()));
    }
  }
  for (std::size_t b = block_start_.size() - 1; b-- > 0;) {
    for (int k = block_start_[b]; k < block_start_[b + 1]; ++k) {
      const int column = column_order_[At(k)];
      for (int p = column_start_[At(column)]; p < column_start_[At(column) + 1]; ++p) {
        const int row = position_of_row[At(rows_[At(p)])];
        if (row < block_start_[b]) off_of_row[At(row)].push_back({k, p});
      }
    }
  }
  std::vector<std::vector<int>> l_of_row(n), u_of_row(n);
  for (std::size_t l = 0; l < l_row.size(); ++l)
    l_of_row[At(l_row[l])].push_back(static_cast<int>(l));
  for (std::size_t u = 0; u < u_row.size(); ++u)
    u_of_row[At(u_row[u])].push_back(static_cast<int>(u));

  // The solve's tasks, block by block from the last: each row forward
  // through the off-diagonal entries and L, then back up through U; a
  // block's last row needs no U, so its forward step divides at once.
  work_.assign(n + 1, 0.0);  // the last stays zero: the padding's unknown
  tasks_.clear();
  runs_.clear();
  entry_column_.clear();
  copies_.clear();
  // Each row's pivot's place among the dividing tasks' divisors.
  std::vector<int> l_position(l_row.size()), u_position(u_row.size()), pivot_divisor(n);
  int divisors = 0;
  // The runs' ends as task indices, and the number of divisors before each.
  struct RunEnds {
    int forward_end, end, divisors;
  };
  std::vector<RunEnds> run_ends;
  const auto end_task = [&](int row, bool divide) {
    const auto start = tasks_.empty() ? 0 : At(tasks_.back().end);
    // A forward step with nothing to take away leaves its unknown as it is
    // (and a later task gives it out): no task.
    if (!divide && entry_column_.size() == start) return;
    // The count the solve's loop for the task's kind takes (its first
    // products, then four at a time), padded with zero times the zero
    // unknown: the sum is the same to the bit.
    const std::size_t first = divide ? kFirstDividing : kFirstForward;
    while ((entry_column_.size() - start) % kSolveStep != first) entry_column_.push_back(n_);
    tasks_.push_back({&work_[At(pivot_row_[At(row)])], column_order_[At(row)],
                      static_cast<int>(entry_column_.size())});
    // The first task, or a forward step after dividing ones, starts a run.
    const int task = static_cast<int>(tasks_.size()) - 1;
    if (run_ends.empty() || (!divide && run_ends.back().end != run_ends.back().forward_end)) {
      run_ends.push_back({task, task, divisors});
    }
    if (!divide) run_ends.back().forward_end = task + 1;
    run_ends.back().end = task + 1;
    if (divide) pivot_divisor[At(row)] = divisors++;
  };
  for (std::size_t b = block_start_.size() - 1; b-- > 0;) {
    const int first = block_start_[b], end = block_start_[b + 1];
    for (int r = first; r < end; ++r) {
      for (const OffEntry& o : off_of_row[At(r)]) {
        copies_.push_back({o.from, static_cast<int>(entry_column_.size())});
        entry_column_.push_back(pivot_row_[At(o.column)]);
      }
      for (const int l : l_of_row[At(r)]) {
        l_position[At(l)] = static_cast<int>(entry_column_.size());
        entry_column_.push_back(pivot_row_[At(l_column[At(l)])]);
      }
      end_task(r, r == end - 1);
    }
    for (int r = end - 2; r >= first; --r) {
      const std::vector<int>& upper = u_of_row[At(r)];
      for (auto u = upper.rbegin(); u != upper.rend(); ++u) {
        u_position[At(*u)] = static_cast<int>(entry_column_.size());
        entry_column_.push_back(pivot_row_[At(u_column[At(*u)])]);
      }
      end_task(r, true);
    }
  }
  const auto entries = entry_column_.size();
  // The entries, the divisors, and a zero for the padding of updates.
  values_.assign(entries + At(divisors) + 1, 0.0);
  for (const RunEnds& r : run_ends) {
    runs_.push_back({tasks_.data() + r.forward_end, tasks_.data() + r.end,
                     values_.data() + entries + r.divisors});
  }
  const int zero = static_cast<int>(values_.size()) - 1;

  // The factorisation's order: column by column, U from the top, the
  // pivot, L from the top; each entry's updates by ascending inner index,
  // as a left-looking factorisation applies them.
  entries_.clear();
  entry_source_.clear();
  columns_.assign(n, {});
  std::vector<std::pair<int, int>> column_entries(n);  // pivot and end, made pointers below
  updates_.clear();
  // The entries' ends in `updates_` and where their fours start, made
  // pointers once it is whole.
  std::vector<int> updates_end, fours;
  std::vector<int> position_in_column(n, -1);
  std::vector<int> from_matrix(n, 0);  // the matrix's position plus one, or zero
  std::vector<std::vector<Update>> updates_of_row(n);
  for (std::size_t b = 0; b + 1 < block_start_.size(); ++b) {
    const int first = block_start_[b], end = block_start_[b + 1];
    for (int k = first; k < end; ++k) {
      const int pivot_position = static_cast<int>(entries) + pivot_divisor[At(k)];
      for (int u = u_start[At(k)]; u < u_start[At(k) + 1]; ++u) {
        position_in_column[At(u_row[At(u)])] = u_position[At(u)];
      }
      position_in_column[At(k)] = pivot_position;
      for (int l = l_start[At(k)]; l < l_start[At(k) + 1]; ++l) {
        position_in_column[At(l_row[At(l)])] = l_position[At(l)];
      }
      const int column = column_order_[At(k)];
      for (int p = column_start_[At(column)]; p < column_start_[At(column) + 1]; ++p) {
        const int row = position_of_row[At(rows_[At(p)])];
        if (row < first) continue;
        from_matrix[At(row)] = p + 1;
      }
      for (int u = u_start[At(k)]; u < u_start[At(k) + 1]; ++u) {
        const int j = u_row[At(u)];
        for (int l = l_start[At(j)]; l < l_start[At(j) + 1]; ++l) {
          updates_of_row[At(l_row[At(l)])].push_back({l_position[At(l)], u_position[At(u)]});
        }
      }
      const auto add_entry = [&](int row, bool of_u) {
        const int position = position_in_column[At(row)];
        const int source = from_matrix[At(row)] - 1;
        from_matrix[At(row)] = 0;
        position_in_column[At(row)] = -1;
        std::vector<Update>& of_row = updates_of_row[At(row)];
        if (of_u && of_row.empty() && source >= 0) {
          copies_.push_back({source, position});
          return;
        }
        // An even count, padded with zero times zero: the same sum to the bit.
        if (of_row.size() % 2 != 0) of_row.push_back({zero, zero});
        updates_.insert(updates_.end(), of_row.begin(), of_row.end());
        const auto count = of_row.size();
        of_row.clear();
        entries_.push_back(
            {nullptr, &values_[At(position)], nullptr, nullptr, inverse_row_scale[At(row)]});
        entry_source_.push_back(source);
        updates_end.push_back(static_cast<int>(updates_.size()));
        fours.push_back(updates_end.back() - static_cast<int>(count / kUpdateStep * kUpdateStep));
      };
      for (int u = u_start[At(k)]; u < u_start[At(k) + 1]; ++u) add_entry(u_row[At(u)], true);
      column_entries[At(k)].first = static_cast<int>(entries_.size());
      columns_[At(k)].inverse_scale = inverse_row_scale[At(k)];
      add_entry(k, false);
      for (int l = l_start[At(k)]; l < l_start[At(k) + 1]; ++l) add_entry(l_row[At(l)], false);
      column_entries[At(k)].second = static_cast<int>(entries_.size());
    }
  }
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    entries_[e].fours = updates_.data() + fours[e];
    entries_[e].updates_end = updates_.data() + updates_end[e];
  }
  for (std::size_t k = 0; k < n; ++k) {
    columns_[k].pivot = entries_.data() + column_entries[k].first;
    columns_[k].end = entries_.data() + column_entries[k].second;
  }
  // A multiple of four copies, the last one made again: the same value to
  // the same place.
  while (!copies_.empty() && copies_.size() % kCopyStep != 0) copies_.push_back(copies_.back());
  start_base_ = nullptr;
}

// Column by column, each entry of the factors is its value in the matrix
// less its updates, taken in the order a left-looking factorisation takes
// them, so the factors are the same to the bit; L is divided by the pivot
// once its column is done.
SparseLu::Refactor SparseLu::Refactorize(std::span<const double> values, bool check_pivots) {
  const double* const a = values.data();
  if (a != start_base_) {
    // Where each entry's value starts: in the matrix, or zero for fill-in.
    const double* const zero = &values_.back();
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      entries_[e].start = entry_source_[e] >= 0 ? a + entry_source_[e] : zero;
    }
    start_base_ = a;
  }
  // A local pointer: the compiler need not reload it after every store.
  double* const v = values_.data();
  // Four per pass: the loop's own steps cost as much as a copy.
  const Copy* const copies_end = copies_.data() + copies_.size();
  for (const Copy* c = copies_.data(); c != copies_end; c += kCopyStep) {
    v[c[0].to] = a[c[0].from];
    v[c[1].to] = a[c[1].from];
    v[c[2].to] = a[c[2].from];
    v[c[3].to] = a[c[3].from];
  }
  const Update* next = updates_.data();
  // An entry's value less its updates (padded to an even count): a first
  // pair where the count is not a multiple of four, then four per pass.
  const auto updated = [v, &next](const Entry& e) {
    double sum = *e.start;
    if (next != e.fours) {
      sum -= v[next[0].l] * v[next[0].u];
      sum -= v[next[1].l] * v[next[1].u];
      next += 2;
    }
    for (; next != e.updates_end; next += kUpdateStep) {
      sum -= v[next[0].l] * v[next[0].u];
      sum -= v[next[1].l] * v[next[1].u];
      sum -= v[next[2].l] * v[next[2].u];
      sum -= v[next[3].l] * v[next[3].u];
    }
    return sum;
  };
  const Entry* e = entries_.data();
  for (const Column& column : columns_) {
    for (; e != column.pivot; ++e) *e->target = updated(*e);
    const double pivot = updated(*e);
    if (!(pivot != 0.0 && std::isfinite(pivot))) return Refactor::kSingular;
    *e->target = pivot;
    double largest = 0.0;
    for (++e; e != column.end; ++e) {
      const double below = updated(*e);
      largest = std::max(largest, std::fabs(below) * e->inverse_scale);
      *e->target = below / pivot;
    }
    if (check_pivots && std::fabs(pivot) * column.inverse_scale < kPivotThreshold * largest) {
      return Refactor::kSmallPivot;
    }
  }
  return Refactor::kDone;
}

// The tasks in order, each a dot product over values that lie one after
// the other; a row's products are taken in the order of a column-oriented
// sweep, so the solution is the same to the bit.
void SparseLu::Solve(std::span<const double> b, std::span<double> x) const {
  double* const y = work_.data();
  const double* const in = b.data();
  double* const out = x.data();
  const int* const column = entry_column_.data();
  const double* const v = values_.data();
  std::copy(in, in + n_, y);
  // The tasks' entries follow one another: `p` runs on from task to task.
  std::ptrdiff_t p = 0;
  // Each loop starts from where its run says: the compiler would otherwise
  // work the task and the divisor out again from the count of tasks, in
  // seven instructions.
  const Task* task = tasks_.data();
  for (const Run& run : runs_) {
    for (; task != run.forward_end; ++task) {
      *task->row = LessProducts<kFirstForward>(*task->row, v, column, y, p, task->end);
    }
    task = run.forward_end;
    const double* divisor = run.divisors;
    for (; task != run.end; ++task) {
      const double unknown =
          LessProducts<kFirstDividing>(*task->row, v, column, y, p, task->end) / *divisor++;
      *task->row = unknown;
      out[task->out] = unknown;
    }
    task = run.end;
  }
}

void SparseLu::Solve(std::span<double> b) const { Solve(b, b); }

}  // namespace nerola::host
