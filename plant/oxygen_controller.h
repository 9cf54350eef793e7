// PI controller of the aerated tank's dissolved oxygen; its output is the
// tank's KLa.
//
//   e = S_O,set - S_O                       d(integral)/dt = e
//   u = ((1 / T_i) * integral + e) * K_p + bias
//   KLa = u_min if u < u_min, else u_max if u > u_max, else u
//
// The lower limit is tested first (so u_min wins when u_min > u_max) and the
// integral keeps integrating at a limit: there is no anti-windup.
#ifndef NEROLA_PLANT_OXYGEN_CONTROLLER_H
#define NEROLA_PLANT_OXYGEN_CONTROLLER_H

#include "plant/components.h"
#include "plant/layout.h"

namespace nerola::plant {

inline double LimitControllerOutput(double unlimited, double min_output, double max_output) {
  if (unlimited < min_output) return min_output;
  if (unlimited > max_output) return max_output;
  return unlimited;
}

// Reads the aerated tank's S_O (its concentrations must be written) and the
// controller integral; writes the controller chain, the tank's KLa and the
// integral's derivative.
inline void EvaluateOxygenController(const double* states, double* alg, double* derivatives) {
  using namespace layout::alg;
  const double measured = (alg + AeratedTank_C)[comp::S_O];
  alg[OxygenController_Measured] = measured;
  alg[OxygenController_Input] = measured;
  const double error = alg[OxygenController_SetPoint] - measured;
  alg[OxygenController_Error] = error;
  derivatives[layout::states::OxygenController_Integral] = error;
  const double integral = states[layout::states::OxygenController_Integral];
  const double integral_time = alg[OxygenController_IntegralTime];
  const double gain = alg[OxygenController_Gain];
  const double bias = alg[OxygenController_Bias];
  const double unlimited = ((1.0 / integral_time) * integral + error) * gain + bias;
  alg[OxygenController_Unlimited] = unlimited;
  const double limited = LimitControllerOutput(unlimited, alg[OxygenController_MinOutput],
                                               alg[OxygenController_MaxOutput]);
  alg[OxygenController_Limited] = limited;
  alg[OxygenController_Output] = limited;
  alg[AeratedTank_KLa] = limited;
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_OXYGEN_CONTROLLER_H
