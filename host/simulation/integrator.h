// CVODE (BDF, Newton) behind RAII, driven one accepted step at a time so the
// caller can run the model's per-step work after each one.
#ifndef NEROLA_HOST_INTEGRATOR_H
#define NEROLA_HOST_INTEGRATOR_H

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/settings/run_settings.h"

namespace nerola::host {

// The right-hand side y' = f(t, y). Returning false marks the evaluation as
// failed but recoverable (the integrator retries with a smaller step).
class OdeSystem {
 public:
  virtual ~OdeSystem() = default;
  virtual bool Evaluate(double t, std::span<const double> y, std::span<double> ydot) = 0;
  // State events: functions of (t, y) whose zeros end a step (the
  // integrator finds where each changes sign).
  virtual int RootCount() const { return 0; }
  virtual void Roots(double /*t*/, std::span<const double> /*y*/, std::span<double> /*g*/) {}
  // While the Jacobian's pattern is found: couplings that limits may hide
  // at the current state are to show.
  virtual void SetPatternSearch(bool /*on*/) {}
};

// The BDF method's highest order.
inline constexpr int kMaxBdfOrder = 5;

struct IntegratorStats {
  long steps = 0;
  long rhs_evals = 0;  // all of the integrator's: its own, its Jacobians', the pattern's
  long jac_evals = 0;
  double wall_seconds = 0.0;
  // The same right-hand sides by cause.
  long corrector_rhs_evals = 0;  // CVODE's own (prediction and Newton iterations)
  long jacobian_rhs_evals = 0;   // difference quotients of the Jacobians
  long pattern_rhs_evals = 0;    // finding the sparse Jacobian's pattern
  long failed_steps = 0;         // local error test failures
  long linear_setups = 0;
  long newton_iterations = 0;
  long newton_failures = 0;  // nonlinear convergence failures
  // Accepted steps by the order of the method (index 0 for order 1).
  std::array<long, kMaxBdfOrder> steps_by_order{};
  // Accepted steps in which each state had the largest weighted local error
  // estimate: the states that set the step size.
  std::vector<long> step_limited_by;
};

// One state's share of the failing step's error: |error| times its weight.
// The name of a CVODE return flag ("CV_CONV_FAILURE"), also of those the
// library's own table leaves out (it calls them "NONE").
std::string CvodeFlagName(int flag);

struct StateError {
  int index;
  double weighted_error;
};

// CVODE gave up. `what()` holds the time and CVODE's reason.
class IntegratorError : public std::runtime_error {
 public:
  IntegratorError(const std::string& message, double time, std::vector<StateError> largest)
      : std::runtime_error(message), time_(time), largest_(std::move(largest)) {}
  double time() const { return time_; }
  const std::vector<StateError>& largest_errors() const { return largest_; }

 private:
  double time_;
  std::vector<StateError> largest_;
};

class Integrator {
 public:
  // `absolute_tolerances` per state; settings.relative_tolerance for all.
  // `non_negative` (empty, or one flag per state): states a step must not
  // make negative; such a step is retried smaller instead of accepted.
  Integrator(OdeSystem& system, double t0, std::span<const double> y0,
             std::span<const double> absolute_tolerances,
             std::span<const std::uint8_t> non_negative, const SolverSettings& settings);
  ~Integrator();
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;

  // Restarts at (t, y) after a jump of the right-hand side.
  void Reinitialize(double t, std::span<const double> y);
  // The integrator never steps past `t` (and never evaluates beyond it).
  void SetStopTime(double t);
  // One accepted step; returns its time. Throws IntegratorError. A step
  // that ends at a state event returns its time; roots_found() then holds a
  // non-zero entry for every root function that changed sign.
  double Step();
  std::span<const int> roots_found() const;
  // The interpolated state at `t` inside the last step.
  void Interpolate(double t, std::span<double> y) const;

  std::span<const double> state() const;
  IntegratorStats stats() const;

  // CVODES' memory and its SUNDIALS context, for what extends the
  // integration (forward_sensitivities.h).
  void* solver_memory() const;
  void* solver_context() const;

 private:
  std::vector<StateError> LargestErrors();
  void CountAcceptedStep();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int size_;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_INTEGRATOR_H
