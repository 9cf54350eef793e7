// Values the plant takes without a check but cannot survive: it divides by
// them unguarded or they make no physical sense for the balances.
#include <cmath>

#include "host/common/number_format.h"
#include "host/description/description_detail.h"
#include "plant/units.h"

namespace nerola::host::detail {

namespace {

bool InRange(const symbols::Symbol& s, int first, int count) {
  return s.index >= first && s.index < first + count;
}

// The yields the stoichiometric matrix divides by (1 / Y_H, 1 / Y_PAO,
// 1 / Y_AUT); Y_PHA and Y_PO4 only multiply, and 0 is a legal value for them.
constexpr int kDividingYields[] = {layout::params::Y_H, layout::params::Y_PAO,
                                   layout::params::Y_AUT};

template <size_t N>
bool IsOneOf(const symbols::Symbol& s, const int (&indices)[N]) {
  for (int i : indices) {
    if (s.index == i) return true;
  }
  return false;
}

bool IsLagTimeConstant(const symbols::Symbol& s) {
  for (const plant::units::LagUnit& lag : plant::units::kLags) {
    if (s.index == lag.time_constant) return true;
  }
  return false;
}

bool IsFixedTankVolume(const symbols::Symbol& s) {
  for (const plant::TankUnit& tank : plant::units::kTanks) {
    if (tank.volume_parameter != plant::kNoSlot && s.index == tank.volume_parameter) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> CheckKernelValue(const symbols::Symbol& s, double value) {
  if (!std::isfinite(value)) return "'" + s.name + "' is not a finite number";
  if (s.array != layout::Array::AlgVars) return std::nullopt;
  if (InRange(s, layout::alg::Municipality_1_Inflow, kComponentCount - 1) && value < 0) {
    return "'" + s.name + "' is a negative concentration (" + FormatRoundTrip(value) + ")";
  }
  // The controller's law divides its integral by the integral time.
  if (s.index == layout::alg::OxygenController_IntegralTime && value == 0) {
    return "'" + s.name + "' is 0: the controller divides by its integral time";
  }
  return std::nullopt;
}

std::optional<std::string> CheckParameterValue(const symbols::Symbol& s, double value) {
  if (!std::isfinite(value)) return "'" + s.name + "' is not a finite number";
  if (s.array != layout::Array::Params) return std::nullopt;
  if (IsLagTimeConstant(s) && value <= 0) {
    return "'" + s.name + "' = " + FormatRoundTrip(value) +
           ": a lag's time constant must be > 0 (the lag divides by it)";
  }
  if (IsOneOf(s, kDividingYields) && value <= 0) {
    return "'" + s.name + "' = " + FormatRoundTrip(value) +
           ": the yield must be > 0 (the stoichiometry divides by it)";
  }
  if (IsFixedTankVolume(s) && value <= 0) {
    return "'" + s.name + "' = " + FormatRoundTrip(value) + ": a tank's volume must be > 0";
  }
  if (s.index == layout::params::V_Min_Aerated && value < 0) {
    return "'" + s.name + "' = " + FormatRoundTrip(value) + ": a minimum volume must be >= 0";
  }
  return std::nullopt;
}

}  // namespace nerola::host::detail
