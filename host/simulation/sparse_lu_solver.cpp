/*
 * Plugs SparseLu into SUNDIALS as a linear solver: NewSparseLuSolver fills the operations table
 * with the functions here and hangs a Content on the solver, where they keep their state between
 * calls. Setup compares the matrix's pattern with the stored copy, makes a new SparseLu if it
 * differs, then factors the values. Solve uses those factors and never looks at the matrix, so a
 * successful Setup has to come first. The one thing shared by all solvers of the process is the
 * hook, which Setup calls after each success.
 */
#include "host/simulation/sparse_lu_solver.h"

#include <nvector/nvector_serial.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "host/simulation/sparse_lu.h"

namespace nerola::host {
namespace {

// Relaxed order is enough, because only the pointer itself passes through here and no other data
// is published with it.
std::atomic<FactoredMatrixHook> factored_matrix_hook{nullptr};

// Owned by the solver's `content` pointer and deleted in Free. `lu` is null before the first setup
// and after one that threw.
struct Content {
  std::unique_ptr<SparseLu> lu;
  sunindextype last_flag = SUNLS_SUCCESS;
  // The pattern the factors were made for, as the matrix holds it.
  std::vector<sunindextype> column_start, rows;
  // The same as int, the order SparseLu and the hook take.
  std::vector<int> int_column_start, int_rows;
};

Content& ContentOf(SUNLinearSolver solver) { return *static_cast<Content*>(solver->content); }

SUNLinearSolver_Type GetType(SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID GetId(SUNLinearSolver) { return SUNLINEARSOLVER_CUSTOM; }
int Initialize(SUNLinearSolver solver) {
  ContentOf(solver).last_flag = SUNLS_SUCCESS;
  return SUNLS_SUCCESS;
}

// A singular matrix is a recoverable failure: CVODE tries a smaller step.
int Setup(SUNLinearSolver solver, SUNMatrix matrix) {
  Content& c = ContentOf(solver);
  // Row-compressed arrays have the same shape and would be taken for the transposed matrix, so
  // they are refused.
  if (SUNSparseMatrix_SparseType(matrix) != CSC_MAT) return c.last_flag = SUNLS_ILL_INPUT;
  const auto n = static_cast<std::size_t>(SUNSparseMatrix_Columns(matrix));
  const sunindextype* starts = SUNSparseMatrix_IndexPointers(matrix);
  const sunindextype* rows = SUNSparseMatrix_IndexValues(matrix);
  // The last column pointer gives the entries in use; the matrix's arrays may have room for more.
  const auto nonzeros = static_cast<std::size_t>(starts[n]);
  // The same pattern as last time, bit for bit, keeps the factors' schedule.
  const bool same =
      c.lu && c.column_start.size() == n + 1 && c.rows.size() == nonzeros &&
      std::memcmp(c.column_start.data(), starts, (n + 1) * sizeof(sunindextype)) == 0 &&
      std::memcmp(c.rows.data(), rows, nonzeros * sizeof(sunindextype)) == 0;
  try {
    if (!same) {
      c.lu.reset();
      c.column_start.assign(starts, starts + n + 1);
      c.rows.assign(rows, rows + nonzeros);
      c.int_column_start.assign(starts, starts + n + 1);
      c.int_rows.assign(rows, rows + nonzeros);
      c.lu = std::make_unique<SparseLu>(c.int_column_start, c.int_rows);
    }
    const std::span<const double> values(SUNSparseMatrix_Data(matrix), nonzeros);
    // The factors object stays, so a retry with the same pattern needs no new one.
    if (!c.lu->Factor(values)) return c.last_flag = SUNLS_PACKAGE_FAIL_REC;
    // Loaded once, so that the pointer tested is the pointer called.
    if (const FactoredMatrixHook hook = factored_matrix_hook.load(std::memory_order_relaxed)) {
      hook(*c.lu, {c.int_column_start, c.int_rows, values});
    }
    return c.last_flag = SUNLS_SUCCESS;
  } catch (const std::exception&) {
    // Without factors the next setup cannot count as `same` and copies the pattern afresh; until
    // then Solve returns SUNLS_MEM_NULL.
    c.lu.reset();
    return c.last_flag = SUNLS_PACKAGE_FAIL_UNREC;
  }
}

// The tolerance is ignored, as a direct solve does not iterate. `x` and `b` may be one vector,
// which SparseLu::Solve allows.
int Solve(SUNLinearSolver solver, SUNMatrix, N_Vector x, N_Vector b, sunrealtype) {
  Content& c = ContentOf(solver);
  if (!c.lu) return c.last_flag = SUNLS_MEM_NULL;
  const auto n = static_cast<std::size_t>(N_VGetLength_Serial(b));
  const double* in = N_VGetArrayPointer_Serial(b);
  double* out = N_VGetArrayPointer_Serial(x);
  c.lu->Solve({in, n}, {out, n});
  return c.last_flag = SUNLS_SUCCESS;
}

sunindextype LastFlag(SUNLinearSolver solver) { return ContentOf(solver).last_flag; }

int Free(SUNLinearSolver solver) {
  if (solver == nullptr) return SUNLS_SUCCESS;
  // SUNLinSolFreeEmpty releases the operations table and the solver but not the content, which
  // therefore has to go first.
  delete static_cast<Content*>(solver->content);
  solver->content = nullptr;
  SUNLinSolFreeEmpty(solver);
  return SUNLS_SUCCESS;
}

}  // namespace

// Null removes the hook, as Setup tests for it.
void SetFactoredMatrixHook(FactoredMatrixHook hook) {
  factored_matrix_hook.store(hook, std::memory_order_relaxed);
}

SUNLinearSolver NewSparseLuSolver(SUNContext context) {
  SUNLinearSolver solver = SUNLinSolNewEmpty(context);
  if (solver == nullptr) return nullptr;
  solver->ops->gettype = GetType;
  solver->ops->getid = GetId;
  solver->ops->initialize = Initialize;
  solver->ops->setup = Setup;
  solver->ops->solve = Solve;
  solver->ops->lastflag = LastFlag;
  solver->ops->free = Free;
  // The nothrow form turns a failed allocation into the null return below, where the empty solver
  // is freed again.
  solver->content = new (std::nothrow) Content;
  if (solver->content == nullptr) {
    SUNLinSolFreeEmpty(solver);
    return nullptr;
  }
  return solver;
}

}  // namespace nerola::host
