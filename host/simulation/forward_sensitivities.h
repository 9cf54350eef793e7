// Forward sensitivities s_j = dy/dp_j of an integration, carried by CVODES
// beside the states: the staggered corrector (the states' Newton iteration
// converges first, then the sensitivities' linear systems with the same
// Newton matrix), the sensitivities in the local error test, their
// right-hand sides by CVODES' central difference quotients of the
// parameter-shifted right-hand side.
#ifndef NEROLA_HOST_SIMULATION_FORWARD_SENSITIVITIES_H
#define NEROLA_HOST_SIMULATION_FORWARD_SENSITIVITIES_H

#include <memory>
#include <span>
#include <vector>

#include "host/simulation/integrator.h"
#include "host/simulation/parameter_shifts.h"

namespace nerola::host {

class ForwardSensitivities {
 public:
  // For `integrator`, built on `system`, from `initial` (one vector of the
  // state's size per parameter: dy0/dp_j); `scales` are the parameters'
  // magnitudes, which set the quotients' steps and the sensitivities'
  // absolute tolerances (those of the states divided by them).
  ForwardSensitivities(Integrator& integrator, ParameterShiftedSystem& system,
                       std::span<const double> scales,
                       const std::vector<std::vector<double>>& initial);
  ~ForwardSensitivities();
  ForwardSensitivities(const ForwardSensitivities&) = delete;
  ForwardSensitivities& operator=(const ForwardSensitivities&) = delete;

  int count() const { return count_; }
  // The sensitivities at the last step's time; valid until the next step.
  std::span<const double> at(int j);
  // Interpolated inside the last step.
  void Interpolate(double t, int j, std::span<double> s) const;
  // Restarts the integrator at (t, y) after a jump of the right-hand side,
  // and the sensitivities with their values at the last step: a jump of
  // the right-hand side that depends on no parameter leaves them
  // continuous.
  void Reinitialize(double t, std::span<const double> y);
  // Right-hand sides spent on the sensitivities, over the whole run.
  long rhs_evals() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Integrator& integrator_;
  int count_;
  int size_;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_FORWARD_SENSITIVITIES_H
