// The sparse LU factors (sparse_lu.h) as a SUNDIALS linear solver of the
// direct kind, for CVODE's Newton matrix in compressed columns.
#ifndef NEROLA_HOST_SIMULATION_SPARSE_LU_SOLVER_H
#define NEROLA_HOST_SIMULATION_SPARSE_LU_SOLVER_H

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>

#include <span>

namespace nerola::host {

class SparseLu;

// A matrix a setup factored, in compressed columns (SparseLu's order).
struct FactoredMatrix {
  std::span<const int> column_start, rows;
  std::span<const double> values;
};
// Called after every successful setup with its factors and its matrix, so a
// test can compare the factors of a real run with a fresh factorisation. One
// for the process, none by default; set it while no run is in flight.
using FactoredMatrixHook = void (*)(const SparseLu& factors, const FactoredMatrix& matrix);
void SetFactoredMatrixHook(FactoredMatrixHook hook);

// A new solver, or null if it cannot be allocated; SUNLinSolFree frees it.
// Its factors are made at the first setup, from that matrix's pattern, and
// made again whenever a setup's matrix has another pattern.
SUNLinearSolver NewSparseLuSolver(SUNContext context);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_SPARSE_LU_SOLVER_H
