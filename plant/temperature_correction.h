// The temperature corrections of one tank's constants,
//   X(T) = theta_X^(T - T_ref) * X,
// thirteen factors theta_X^(T - T_ref) that share one exponent and change
// only with the temperature (or a theta).
#ifndef NEROLA_PLANT_TEMPERATURE_CORRECTION_H
#define NEROLA_PLANT_TEMPERATURE_CORRECTION_H

#include <bit>
#include <cstdint>

#include "frame/checked_math.h"
#include "plant/layout.h"

namespace nerola::plant {

// The corrected constants of one tank, in their memo's order.
enum TemperatureCorrection {
  kk_H,
  kK_X,
  kmu_H,
  kq_fe,
  kb_H,
  kq_PHA,
  kq_PP,
  kmu_PAO,
  kb_PAO,
  kb_PP,
  kb_PHA,
  kmu_AUT,
  kb_AUT,
  kTemperatureCorrectionCount
};

// The kinetic fields of each correction's theta, in the same order.
inline constexpr int kCorrectionTheta[kTemperatureCorrectionCount] = {
    layout::kinetic::theta_k_H,   layout::kinetic::theta_K_X,    layout::kinetic::theta_mu_H,
    layout::kinetic::theta_q_fe,  layout::kinetic::theta_b_H,    layout::kinetic::theta_q_PHA,
    layout::kinetic::theta_q_PP,  layout::kinetic::theta_mu_PAO, layout::kinetic::theta_b_PAO,
    layout::kinetic::theta_b_PP,  layout::kinetic::theta_b_PHA,  layout::kinetic::theta_mu_AUT,
    layout::kinetic::theta_b_AUT,
};

// Each correction keeps its last arguments and result (at), and `factor`
// the results of the last evaluation. `complete` says that at the last
// evaluation every result was kept for the exponent `exponent_bits`: then a
// single comparison of the exponent and one per theta decide that all
// thirteen factors stand. One memo per tank and instance.
struct TemperatureCorrectionMemo {
  frame::PowMemo at[kTemperatureCorrectionCount];
  double factor[kTemperatureCorrectionCount] = {};
  std::uint64_t exponent_bits = 0;
  bool complete = false;
};

// theta^dt for every correction of the tank whose kinetic block is `k`, in
// the memo's order; each the value of CheckedPow with its own memo, which
// also makes and reports, in this order, every call that fails.
inline const double* TemperatureFactors(TemperatureCorrectionMemo& memo, const double* k,
                                        double dt) {
  const auto dt_bits = std::bit_cast<std::uint64_t>(dt);
  // The bits in which any kept argument differs from this call's.
  std::uint64_t differ = memo.exponent_bits ^ dt_bits;
  for (int x = 0; x < kTemperatureCorrectionCount; ++x) {
    differ |= memo.at[x].base_bits ^ std::bit_cast<std::uint64_t>(k[kCorrectionTheta[x]]);
  }
  if (memo.complete && differ == 0) [[likely]] {
    return memo.factor;
  }
  bool complete = true;
  for (int x = 0; x < kTemperatureCorrectionCount; ++x) {
    memo.factor[x] = frame::CheckedPow(memo.at[x], k[kCorrectionTheta[x]], dt);
    complete &= memo.at[x].valid;
  }
  memo.exponent_bits = dt_bits;
  memo.complete = complete;
  return memo.factor;
}

}  // namespace nerola::plant

#endif  // NEROLA_PLANT_TEMPERATURE_CORRECTION_H
