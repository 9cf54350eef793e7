// Influent formulas: a volume flow and 19 concentrations become the 20
// component mass flows of the stream leaving the influent. Written over plain
// pointers so that any unit holding the same quantities can use them.
#ifndef NEROLA_BOUNDARY_INFLUENT_FLOWS_H
#define NEROLA_BOUNDARY_INFLUENT_FLOWS_H

#include "plant/components.h"

namespace nerola::boundary {

// The water leaving, -Q / v_w (v_w: specific volume of water, m3/g), formed
// as a division, not as -Q * 1e6: the two may differ in the last bit, and the
// result must match the kernel's own units.
inline double InfluentWaterOutflow(double flow, double water_specific_volume) {
  return (-flow) / water_specific_volume;
}

// `flow` is Q (m3/d), `conc[k - 1]` the concentration of component k = 1..19
// (g/m3). Writes Q and the 19 concentrations to `copy` (Q first) and the
// outgoing (negative) mass flows to `outflow`:
//   outflow[H2O] = -Q / v_w          (v_w: specific volume of water, m3/g)
//   outflow[k]   = -c_k * Q,  k = 1..19
inline void ComputeInfluentFlows(double flow, const double* conc, double water_specific_volume,
                                 double* copy, double* outflow) {
  copy[comp::H2O] = flow;
  outflow[comp::H2O] = InfluentWaterOutflow(copy[comp::H2O], water_specific_volume);
  for (int k = comp::S_I; k < kComponentCount; ++k) {
    copy[k] = conc[k - 1];
    outflow[k] = (-copy[k]) * copy[comp::H2O];
  }
}

}  // namespace nerola::boundary

#endif  // NEROLA_BOUNDARY_INFLUENT_FLOWS_H
