#include "host/simulation/integrator.h"

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <sstream>
#include <utility>

#include "host/simulation/fast_serial_vector.h"
#include "host/simulation/sparse_jacobian.h"
#include "host/simulation/sparse_lu_solver.h"

namespace nerola::host {

// CVODE's name of a return flag; the library allocates the text, we free it.
std::string CvodeFlagName(int flag) {
  char* name = CVodeGetReturnFlagName(flag);
  std::string text = name != nullptr ? name : "NONE";
  std::free(name);
  if (text != "NONE") return text;
  switch (flag) {
    case CV_CONSTR_FAIL:
      return "CV_CONSTR_FAIL (a step could not keep the contents non-negative)";
    case CV_VECTOROP_ERR:
      return "CV_VECTOROP_ERR";
    case CV_CONTEXT_ERR:
      return "CV_CONTEXT_ERR";
    default:
      return "CVODE flag " + std::to_string(flag);
  }
}

namespace {

std::string ReturnFlagName(int flag) { return CvodeFlagName(flag); }

// CVODE's default of 500 steps per call is meaningless in one-step mode but
// still applies; lift it well above any segment's needs.
constexpr long kMaxStepsPerCall = 1000000;
// Error-test and convergence failures allowed in one step before CVODE gives up.
constexpr int kMaxErrorTestFailures = 20;
constexpr int kMaxConvergenceFailures = 50;
constexpr size_t kReportedStates = 5;
constexpr char kSparseSolver[] = "klu";

// Right-hand-side results for CVODE.
constexpr int kRhsOk = 0;
constexpr int kRhsRecoverable = 1;
constexpr int kRhsFatal = -1;

void Check(int flag, const char* call) {
  if (flag < 0) {
    throw std::runtime_error(std::string("CVODE: ") + call + " failed: " + ReturnFlagName(flag));
  }
}

template <typename T>
T* CheckPointer(T* pointer, const char* call) {
  if (pointer == nullptr) throw std::runtime_error(std::string("CVODE: ") + call + " failed");
  return pointer;
}

}  // namespace

struct Integrator::Impl {
  OdeSystem* system = nullptr;
  SUNContext context = nullptr;
  N_Vector y = nullptr;
  N_Vector abstol = nullptr;
  SUNMatrix matrix = nullptr;
  SUNLinearSolver solver = nullptr;
  void* cvode = nullptr;
  std::string last_error;        // CVODE's own text of its last error
  std::exception_ptr rhs_error;  // an exception thrown by the system
  double wall_seconds = 0.0;
  IntegratorStats carried;                   // counts of the runs before the last CVodeReInit
  std::unique_ptr<SparseJacobian> jacobian;  // with the sparse solver only
  std::vector<double> jacobian_values;       // its last values, in its pattern's order
  std::vector<int> diagonal;                 // positions of the diagonal entries in the pattern
  long jacobian_rhs_evals = 0;
  // Accepted steps by order and by the state that set the step, over the
  // whole run (CVodeReInit leaves them alone).
  std::array<long, kMaxBdfOrder> steps_by_order{};
  std::vector<long> step_limited_by;
  std::vector<int> roots_found;  // of the last step; empty when it found none
  int root_count = 0;
  N_Vector weights = nullptr;  // work vectors for the per-step statistics
  N_Vector local_errors = nullptr;

  ~Impl() {
    if (cvode != nullptr) CVodeFree(&cvode);
    if (solver != nullptr) SUNLinSolFree(solver);
    if (matrix != nullptr) SUNMatDestroy(matrix);
    if (abstol != nullptr) N_VDestroy(abstol);
    if (weights != nullptr) N_VDestroy(weights);
    if (local_errors != nullptr) N_VDestroy(local_errors);
    if (y != nullptr) N_VDestroy(y);
    if (context != nullptr) SUNContext_Free(&context);
  }

  // Thin: the system copies y in, evaluates and copies the derivatives out.
  static int Rhs(sunrealtype t, N_Vector y, N_Vector ydot, void* user_data) {
    auto* self = static_cast<Impl*>(user_data);
    const auto n = static_cast<size_t>(N_VGetLength_Serial(y));
    try {
      const bool ok = self->system->Evaluate(t, {N_VGetArrayPointer_Serial(y), n},
                                             {N_VGetArrayPointer_Serial(ydot), n});
      return ok ? kRhsOk : kRhsRecoverable;
    } catch (...) {
      self->rhs_error = std::current_exception();
      return kRhsFatal;
    }
  }

  static int RootFunction(sunrealtype t, N_Vector y, sunrealtype* g, void* user_data) {
    auto* self = static_cast<Impl*>(user_data);
    const auto n = static_cast<size_t>(N_VGetLength_Serial(y));
    try {
      self->system->Roots(t, {N_VGetArrayPointer_Serial(y), n},
                          {g, static_cast<size_t>(self->root_count)});
      return kRhsOk;
    } catch (...) {
      self->rhs_error = std::current_exception();
      return kRhsFatal;
    }
  }

  // The Newton matrix I - gamma J into CVODE's compressed-column matrix,
  // from the sparse Jacobian, evaluated afresh when CVODE does not allow the
  // last one (jok false), else the kept one. The same arithmetic as CVODE's
  // own copy, scale and add of the identity: one pass scales, then the
  // identity goes to the diagonal's positions, noted once (the pattern holds
  // every diagonal entry: the sparse Jacobian puts them in).
  static int LinearSystem(sunrealtype t, N_Vector y, N_Vector fy, SUNMatrix matrix,
                          sunbooleantype jacobian_ok, sunbooleantype* jacobian_fresh,
                          sunrealtype gamma, void* user_data, N_Vector, N_Vector, N_Vector) {
    auto* self = static_cast<Impl*>(user_data);
    SparseJacobian& pattern = *self->jacobian;
    const auto n = static_cast<size_t>(N_VGetLength_Serial(y));
    const auto nonzeros = static_cast<size_t>(pattern.nonzeros());
    if (!jacobian_ok || self->jacobian_values.empty()) {
      self->jacobian_values.resize(nonzeros);
      try {
        const bool ok = pattern.Evaluate(t, {N_VGetArrayPointer_Serial(y), n},
                                         {N_VGetArrayPointer_Serial(fy), n}, self->jacobian_values,
                                         self->jacobian_rhs_evals);
        if (!ok) {
          self->jacobian_values.clear();
          return kRhsRecoverable;
        }
      } catch (...) {
        self->rhs_error = std::current_exception();
        self->jacobian_values.clear();
        return kRhsFatal;
      }
      *jacobian_fresh = SUNTRUE;
    } else {
      *jacobian_fresh = SUNFALSE;
    }
    // The matrix holds the Jacobian's pattern from the start (WritePattern).
    double* values = SUNSparseMatrix_Data(matrix);
    const double* jacobian = self->jacobian_values.data();
    const double scale = -gamma;
    for (size_t k = 0; k < nonzeros; ++k) values[k] = scale * jacobian[k];
    for (int at : self->diagonal) values[at] += 1.0;
    return kRhsOk;
  }

  // The sparse Jacobian's pattern into the Newton matrix, once: nothing but
  // LinearSystem writes to the matrix after, and only its values.
  void WritePattern() {
    const SparseJacobian& pattern = *jacobian;
    const auto n = static_cast<size_t>(pattern.column_start().size() - 1);
    sunindextype* starts = SUNSparseMatrix_IndexPointers(matrix);
    sunindextype* rows = SUNSparseMatrix_IndexValues(matrix);
    for (size_t j = 0; j <= n; ++j) starts[j] = pattern.column_start()[j];
    for (int k = 0; k < pattern.nonzeros(); ++k) {
      rows[static_cast<size_t>(k)] = pattern.rows()[static_cast<size_t>(k)];
    }
    diagonal.clear();
    for (size_t j = 0; j < n; ++j) {
      for (int k = pattern.column_start()[j]; k < pattern.column_start()[j + 1]; ++k) {
        if (static_cast<size_t>(pattern.rows()[static_cast<size_t>(k)]) == j) diagonal.push_back(k);
      }
    }
  }

  static void ErrorHandler(int /*code*/, const char* /*module*/, const char* function,
                           char* message, void* user_data) {
    auto* self = static_cast<Impl*>(user_data);
    self->last_error = std::string(function) + ": " + message;
  }
};

Integrator::Integrator(OdeSystem& system, double t0, std::span<const double> y0,
                       std::span<const double> absolute_tolerances,
                       std::span<const std::uint8_t> non_negative, const SolverSettings& settings)
    : impl_(std::make_unique<Impl>()), size_(static_cast<int>(y0.size())) {
  Impl& m = *impl_;
  m.system = &system;
  Check(SUNContext_Create(nullptr, &m.context), "SUNContext_Create");
  m.y = CheckPointer(NewFastSerialVector(size_, m.context), "N_VNew_Serial");
  m.abstol = CheckPointer(NewFastSerialVector(size_, m.context), "N_VNew_Serial");
  m.weights = CheckPointer(NewFastSerialVector(size_, m.context), "N_VNew_Serial");
  m.local_errors = CheckPointer(NewFastSerialVector(size_, m.context), "N_VNew_Serial");
  m.step_limited_by.assign(static_cast<size_t>(size_), 0);
  double* y = N_VGetArrayPointer_Serial(m.y);
  double* atol = N_VGetArrayPointer_Serial(m.abstol);
  for (int i = 0; i < size_; ++i) {
    y[i] = y0[i];
    atol[i] = absolute_tolerances[i];
  }
  m.cvode = CheckPointer(CVodeCreate(CV_BDF, m.context), "CVodeCreate");
  Check(CVodeSetErrHandlerFn(m.cvode, &Impl::ErrorHandler, &m), "CVodeSetErrHandlerFn");
  Check(CVodeInit(m.cvode, &Impl::Rhs, t0, m.y), "CVodeInit");
  Check(CVodeSetUserData(m.cvode, &m), "CVodeSetUserData");
  Check(CVodeSVtolerances(m.cvode, settings.relative_tolerance, m.abstol), "CVodeSVtolerances");
  if (settings.linear_solver == kSparseSolver) {
    // The difference quotients step relative to each state's magnitude
    // at the start (the Jacobian holds its scales to at least 1).
    m.jacobian = std::make_unique<SparseJacobian>(system, t0, y0, y0);
    m.matrix =
        CheckPointer(SUNSparseMatrix(size_, size_, m.jacobian->nonzeros(), CSC_MAT, m.context),
                     "SUNSparseMatrix");
    m.WritePattern();
    m.solver = CheckPointer(NewSparseLuSolver(m.context), "NewSparseLuSolver");
    Check(CVodeSetLinearSolver(m.cvode, m.solver, m.matrix), "CVodeSetLinearSolver");
    Check(CVodeSetLinSysFn(m.cvode, &Impl::LinearSystem), "CVodeSetLinSysFn");
  } else {
    m.matrix = CheckPointer(SUNDenseMatrix(size_, size_, m.context), "SUNDenseMatrix");
    m.solver = CheckPointer(SUNLinSol_Dense(m.y, m.matrix, m.context), "SUNLinSol_Dense");
    Check(CVodeSetLinearSolver(m.cvode, m.solver, m.matrix), "CVodeSetLinearSolver");
  }
  Check(CVodeSetMaxNumSteps(m.cvode, kMaxStepsPerCall), "CVodeSetMaxNumSteps");
  Check(CVodeSetMaxErrTestFails(m.cvode, kMaxErrorTestFailures), "CVodeSetMaxErrTestFails");
  Check(CVodeSetMaxConvFails(m.cvode, kMaxConvergenceFailures), "CVodeSetMaxConvFails");
  m.root_count = system.RootCount();
  if (m.root_count > 0)
    Check(CVodeRootInit(m.cvode, m.root_count, &Impl::RootFunction), "CVodeRootInit");
  if (settings.max_step > 0.0)
    Check(CVodeSetMaxStep(m.cvode, settings.max_step), "CVodeSetMaxStep");
  if (!non_negative.empty()) {
    // CVODE's constraint codes: 1 for y >= 0, 0 for none. It copies the vector.
    constexpr double kAtLeastZero = 1.0, kFree = 0.0;
    N_Vector constraints = CheckPointer(NewFastSerialVector(size_, m.context), "N_VNew_Serial");
    double* c = N_VGetArrayPointer_Serial(constraints);
    for (int i = 0; i < size_; ++i) c[i] = non_negative[i] != 0 ? kAtLeastZero : kFree;
    const int flag = CVodeSetConstraints(m.cvode, constraints);
    N_VDestroy(constraints);
    Check(flag, "CVodeSetConstraints");
  }
}

Integrator::~Integrator() = default;

void Integrator::Reinitialize(double t, std::span<const double> y) {
  // CVodeReInit zeroes CVODE's counters: carry them over.
  IntegratorStats counted = stats();
  counted.wall_seconds = 0.0;
  impl_->carried = counted;
  impl_->jacobian_rhs_evals = 0;
  std::copy(y.begin(), y.end(), N_VGetArrayPointer_Serial(impl_->y));
  Check(CVodeReInit(impl_->cvode, t, impl_->y), "CVodeReInit");
}

void Integrator::SetStopTime(double t) {
  Check(CVodeSetStopTime(impl_->cvode, t), "CVodeSetStopTime");
}

double Integrator::Step() {
  Impl& m = *impl_;
  const auto start = std::chrono::steady_clock::now();
  double t = 0.0;
  // One step towards a far target: the stop time bounds it.
  const double far_target = std::numeric_limits<double>::max();
  const int flag = CVode(m.cvode, far_target, m.y, &t, CV_ONE_STEP);
  m.wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (m.rhs_error) {
    std::exception_ptr error = std::exchange(m.rhs_error, nullptr);
    std::rethrow_exception(error);
  }
  if (flag >= 0) {
    CountAcceptedStep();
    m.roots_found.clear();
    if (flag == CV_ROOT_RETURN) {
      m.roots_found.assign(static_cast<size_t>(m.root_count), 0);
      Check(CVodeGetRootInfo(m.cvode, m.roots_found.data()), "CVodeGetRootInfo");
    }
    return t;
  }

  double current = t;
  CVodeGetCurrentTime(m.cvode, &current);
  std::vector<StateError> largest = LargestErrors();
  std::ostringstream message;
  message << "integrator failed at t = " << current << " d: " << ReturnFlagName(flag);
  if (!m.last_error.empty()) message << " (" << m.last_error << ")";
  throw IntegratorError(message.str(), current, std::move(largest));
}

// The states that limit the step: the weighted local error estimates of the
// failed step or, when CVODE has none (a corrector convergence failure), the
// weighted rates of change at the current state, h * |f_i| * w_i.
std::vector<StateError> Integrator::LargestErrors() {
  Impl& m = *impl_;
  std::vector<StateError> largest;
  std::vector<double> w(size_), e(size_);
  N_Vector weights = MakeFastSerialVector(size_, w.data(), m.context);
  N_Vector errors = MakeFastSerialVector(size_, e.data(), m.context);
  bool have = weights != nullptr && errors != nullptr &&
              CVodeGetErrWeights(m.cvode, weights) >= 0 &&
              CVodeGetEstLocalErrors(m.cvode, errors) >= 0;
  if (have) {
    have = std::any_of(e.begin(), e.end(), [](double x) { return std::isfinite(x) && x != 0.0; });
  }
  if (!have && weights != nullptr && CVodeGetErrWeights(m.cvode, weights) >= 0) {
    double t = 0.0, h = 0.0;
    CVodeGetCurrentTime(m.cvode, &t);
    CVodeGetCurrentStep(m.cvode, &h);
    std::vector<double> y(N_VGetArrayPointer_Serial(m.y), N_VGetArrayPointer_Serial(m.y) + size_);
    try {
      if (m.system->Evaluate(t, y, e)) {
        for (double& x : e) x *= h;
        have = true;
      }
    } catch (...) {
    }
  }
  if (weights != nullptr) N_VDestroy(weights);
  if (errors != nullptr) N_VDestroy(errors);
  if (!have) return largest;
  for (int i = 0; i < size_; ++i) {
    const double weighted = std::fabs(w[i] * e[i]);
    if (std::isfinite(weighted) && weighted > 0.0) largest.push_back({i, weighted});
  }
  const size_t keep = std::min(kReportedStates, largest.size());
  std::partial_sort(
      largest.begin(), largest.begin() + keep, largest.end(),
      [](const StateError& a, const StateError& b) { return a.weighted_error > b.weighted_error; });
  largest.resize(keep);
  return largest;
}

// The order of the step just taken, and the state whose weighted local error
// estimate was the largest.
void Integrator::CountAcceptedStep() {
  Impl& m = *impl_;
  int order = 0;
  if (CVodeGetLastOrder(m.cvode, &order) >= 0 && order >= 1 && order <= kMaxBdfOrder) {
    ++m.steps_by_order[static_cast<size_t>(order - 1)];
  }
  if (CVodeGetErrWeights(m.cvode, m.weights) < 0 ||
      CVodeGetEstLocalErrors(m.cvode, m.local_errors) < 0) {
    return;
  }
  const double* w = N_VGetArrayPointer_Serial(m.weights);
  const double* e = N_VGetArrayPointer_Serial(m.local_errors);
  int largest = -1;
  double largest_error = 0.0;
  for (int i = 0; i < size_; ++i) {
    const double weighted = std::fabs(w[i] * e[i]);
    if (weighted > largest_error) {
      largest_error = weighted;
      largest = i;
    }
  }
  if (largest >= 0) ++m.step_limited_by[static_cast<size_t>(largest)];
}

void Integrator::Interpolate(double t, std::span<double> y) const {
  N_Vector out = MakeFastSerialVector(size_, y.data(), impl_->context);
  CheckPointer(out, "N_VMake_Serial");
  const int flag = CVodeGetDky(impl_->cvode, t, 0, out);
  N_VDestroy(out);
  Check(flag, "CVodeGetDky");
}

void* Integrator::solver_memory() const { return impl_->cvode; }
void* Integrator::solver_context() const { return impl_->context; }

std::span<const int> Integrator::roots_found() const { return impl_->roots_found; }

std::span<const double> Integrator::state() const {
  return {N_VGetArrayPointer_Serial(impl_->y), static_cast<size_t>(size_)};
}

IntegratorStats Integrator::stats() const {
  IntegratorStats s;
  long rhs = 0, jac_rhs = 0, jac = 0;
  Check(CVodeGetNumSteps(impl_->cvode, &s.steps), "CVodeGetNumSteps");
  Check(CVodeGetNumRhsEvals(impl_->cvode, &rhs), "CVodeGetNumRhsEvals");
  Check(CVodeGetNumLinRhsEvals(impl_->cvode, &jac_rhs), "CVodeGetNumLinRhsEvals");
  Check(CVodeGetNumJacEvals(impl_->cvode, &jac), "CVodeGetNumJacEvals");
  Check(CVodeGetNumErrTestFails(impl_->cvode, &s.failed_steps), "CVodeGetNumErrTestFails");
  Check(CVodeGetNumLinSolvSetups(impl_->cvode, &s.linear_setups), "CVodeGetNumLinSolvSetups");
  Check(CVodeGetNumNonlinSolvIters(impl_->cvode, &s.newton_iterations),
        "CVodeGetNumNonlinSolvIters");
  Check(CVodeGetNumNonlinSolvConvFails(impl_->cvode, &s.newton_failures),
        "CVodeGetNumNonlinSolvConvFails");
  s.corrector_rhs_evals = rhs;
  s.jacobian_rhs_evals = jac_rhs + impl_->jacobian_rhs_evals;
  s.jac_evals = jac;
  // CVodeReInit zeroes CVODE's counters: add those of the earlier stretches.
  const IntegratorStats& c = impl_->carried;
  s.steps += c.steps;
  s.corrector_rhs_evals += c.corrector_rhs_evals;
  s.jacobian_rhs_evals += c.jacobian_rhs_evals;
  s.jac_evals += c.jac_evals;
  s.failed_steps += c.failed_steps;
  s.linear_setups += c.linear_setups;
  s.newton_iterations += c.newton_iterations;
  s.newton_failures += c.newton_failures;
  s.pattern_rhs_evals = impl_->jacobian ? impl_->jacobian->pattern_evaluations() : 0;
  s.rhs_evals = s.corrector_rhs_evals + s.jacobian_rhs_evals;
  s.steps_by_order = impl_->steps_by_order;
  s.step_limited_by = impl_->step_limited_by;
  s.wall_seconds = impl_->wall_seconds;
  return s;
}

}  // namespace nerola::host
