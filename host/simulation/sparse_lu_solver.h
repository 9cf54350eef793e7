// The sparse LU factors (sparse_lu.h) as a SUNDIALS linear solver of the
// direct kind, for CVODE's Newton matrix in compressed columns.
#ifndef NEROLA_HOST_SIMULATION_SPARSE_LU_SOLVER_H
#define NEROLA_HOST_SIMULATION_SPARSE_LU_SOLVER_H

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>

namespace nerola::host {

// A new solver, or null if it cannot be allocated; SUNLinSolFree frees it.
// Its factors are made at the first setup, from that matrix's pattern, and
// made again whenever a setup's matrix has another pattern.
SUNLinearSolver NewSparseLuSolver(SUNContext context);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_SPARSE_LU_SOLVER_H
