// The valid range of every value a user gives the plant: the plant-level
// parameters (their rule is written beside each in plant_parameters.def),
// the units' parameters, the initial contents and the kernel inputs (the
// table below, by slot), and the relations between kernel inputs. A range
// holds what is physically possible or what the equations can take, not
// what is usual: 35 degC in a tank is unusual, -5 degC is ice.
//
// The host checks a description against these before a run; the plant
// itself never reads them, so ComputeState stays as it is. The checks at
// the end tie the table to the layout: every settable slot has exactly one
// rule, and no other slot has one.
#ifndef NEROLA_PLANT_VALID_RANGES_H
#define NEROLA_PLANT_VALID_RANGES_H

#include <iterator>
#include <limits>

#include "plant/composition.h"
#include "plant/layout.h"

namespace nerola::layout {

// An interval of the real line, each end open or closed; or the two values
// of a switch.
struct ValidRange {
  double low, high;
  bool low_open, high_open;
  bool is_switch;

  constexpr bool Contains(double v) const {
    if (is_switch) return v == 0.0 || v == 1.0;
    const bool above = low_open ? v > low : v >= low;
    const bool below = high_open ? v < high : v <= high;
    return above && below;
  }
  constexpr bool HasLow() const { return low != -std::numeric_limits<double>::infinity(); }
  constexpr bool HasHigh() const { return high != std::numeric_limits<double>::infinity(); }
};

namespace range {
inline constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr ValidRange Any() { return {-kInf, kInf, true, true, false}; }
constexpr ValidRange AtLeast(double low) { return {low, kInf, false, true, false}; }
constexpr ValidRange Above(double low) { return {low, kInf, true, true, false}; }
constexpr ValidRange Closed(double low, double high) { return {low, high, false, false, false}; }
constexpr ValidRange Open(double low, double high) { return {low, high, true, true, false}; }
constexpr ValidRange OpenClosed(double low, double high) { return {low, high, true, false, false}; }
constexpr ValidRange Switch() { return {0.0, 1.0, false, false, true}; }
}  // namespace range

// A range and why it is that range, in words for a message.
struct Rule {
  ValidRange range;
  const char* why;
};

// The rules by what a value means. Temperatures: the water in a biological
// tank is liquid, and the oxygen saturation the tanks use,
// S_O_sat(T) = 14.65 - 0.41 T + 0.00799 T^2 - 7.78e-5 T^3, is a fit that
// falls away from the measured values above 50 degC and turns negative near
// 65 degC.
namespace rules {
using namespace range;
inline constexpr Rule kHalfSaturation = {
    Above(0), "a half-saturation constant: S / (K + S) is 0 / 0 at S = 0 when K = 0"};
inline constexpr Rule kRateConstant = {AtLeast(0),
                                       "a rate constant: below 0 the process runs backwards"};
inline constexpr Rule kReductionFactor = {AtLeast(0),
                                          "a factor on a rate: below 0 the process runs backwards"};
inline constexpr Rule kReferenceTemperature = {
    Closed(0, 50), "the water temperature the kinetic constants hold at"};
inline constexpr Rule kTankTemperature = {
    Closed(0, 50), "liquid water, within the fit of the oxygen saturation S_O_sat(T)"};
inline constexpr Rule kTemperatureCoefficient = {
    Above(0), "theta^(T - T_ref) is not a real number for theta <= 0"};
inline constexpr Rule kContent = {AtLeast(0), "a content of a component cannot be negative"};
inline constexpr Rule kGrowthYield = {
    Open(0, 1),
    "the stoichiometry divides by the yield and oxidises 1 - Y of the substrate: a yield of 1 or "
    "more would grow biomass without using oxygen"};
inline constexpr Rule kNitrifierYield = {
    Open(0, kNitrificationOxygenDemand),
    "the stoichiometry divides by the yield, and nitrification uses 4.57 - Y_AUT g O2 per g N"};
inline constexpr Rule kStorageYield = {AtLeast(0),
                                       "a yield of storage: below 0 the storage runs backwards"};
inline constexpr Rule kFraction = {Closed(0, 1), "a fraction"};
inline constexpr Rule kMinimumVolume = {AtLeast(0), "a volume cannot be negative"};
inline constexpr Rule kSpecificVolume = {AtLeast(0), "the room a gram takes cannot be negative"};
inline constexpr Rule kTankVolume = {Above(0), "a tank's concentrations divide by its volume"};
inline constexpr Rule kBodShare = {Closed(0, 1), "the BOD is a part of the COD"};
inline constexpr Rule kAerationEfficiency = {Above(0),
                                             "the aeration energy divides by the efficiency"};
inline constexpr Rule kPowerPerVolume = {AtLeast(0), "a mixing power cannot be negative"};
inline constexpr Rule kEnergyPerVolume = {AtLeast(0), "a pumping energy cannot be negative"};
inline constexpr Rule kKLa = {
    AtLeast(0), "an oxygen transfer coefficient: below 0 aeration would take oxygen out"};
inline constexpr Rule kSwitch = {Switch(), "a switch: 0 off, 1 on"};
inline constexpr Rule kTimeConstant = {Above(0), "the lag divides by its time constant"};
inline constexpr Rule kPumpPressure = {
    AtLeast(0), "the pressure the pump works against: below 0 pumping would yield energy"};
inline constexpr Rule kEfficiency = {
    OpenClosed(0, 1), "the pumping energy divides by the efficiency, which cannot exceed 1"};
inline constexpr Rule kMass = {AtLeast(0), "a mass cannot be negative"};
inline constexpr Rule kFlow = {
    AtLeast(0), "a flow cannot be negative; the flow network passes it on unchecked"};
inline constexpr Rule kConcentration = {AtLeast(0), "a concentration cannot be negative"};
inline constexpr Rule kDuration = {AtLeast(0), "a duration cannot be negative"};
inline constexpr Rule kTime = {Any(), "a time on the run's own axis"};
inline constexpr Rule kFlux = {AtLeast(0), "a permeate flux cannot be negative"};
inline constexpr Rule kWeight = {AtLeast(0), "a share of the filtration cycle"};
inline constexpr Rule kArea = {AtLeast(0), "an area cannot be negative"};
inline constexpr Rule kControllerBias = {
    Any(), "an offset of the controller's output, which its limits bound"};
inline constexpr Rule kControllerGain = {
    AtLeast(0),
    "the controller raises KLa when S_O is below its set point; a negative gain turns it the "
    "wrong way"};
inline constexpr Rule kIntegralTime = {Above(0),
                                       "the controller divides its integral by the integral time"};
}  // namespace rules

// Plant-level parameters, in index order.
inline constexpr Rule kPlantParameterRules[] = {
#define NEROLA_PLANT_PARAM(index, name, field, uom, rule) rules::k##rule,
#include "plant/plant_parameters.def"
#undef NEROLA_PLANT_PARAM
};

// The other settable slots: the units' parameters, the states the
// description's initial contents fill, the kernel inputs.
struct SlotRule {
  Array array;
  int first;
  int count;
  Rule rule;
};

namespace detail {
namespace p = params;
namespace s = states;
namespace a = alg;
inline constexpr int kSolutes = kComponentCount - 1;
inline constexpr int kOutletContents = sizeof(NutrientContents) / sizeof(double);
}  // namespace detail

inline constexpr SlotRule kSlotRules[] = {
    // clang-format off
    {Array::Params, params::AnaerobicTank_SpecificVolume, detail::kSolutes, rules::kSpecificVolume},
    {Array::Params, params::AnaerobicTank_Vol, 1, rules::kTankVolume},
    {Array::Params, params::AnaerobicTank_f_BOD, 1, rules::kBodShare},
    {Array::Params, params::AnaerobicTank_AerationEfficiency, 1, rules::kAerationEfficiency},
    {Array::Params, params::AnaerobicTank_MixingIntensity, 1, rules::kPowerPerVolume},
    {Array::Params, params::AnaerobicTank_KLa_MixingLimit, 1, rules::kKLa},
    {Array::Params, params::AnaerobicTank_MixWhenAerated, 1, rules::kSwitch},
    {Array::Params, params::AnoxicTank_SpecificVolume, detail::kSolutes, rules::kSpecificVolume},
    {Array::Params, params::AnoxicTank_Vol, 1, rules::kTankVolume},
    {Array::Params, params::AnoxicTank_f_BOD, 1, rules::kBodShare},
    {Array::Params, params::AnoxicTank_AerationEfficiency, 1, rules::kAerationEfficiency},
    {Array::Params, params::AnoxicTank_MixingIntensity, 1, rules::kPowerPerVolume},
    {Array::Params, params::AnoxicTank_KLa_MixingLimit, 1, rules::kKLa},
    {Array::Params, params::AnoxicTank_MixWhenAerated, 1, rules::kSwitch},
    {Array::Params, params::Permeate_1_i_N_BM, detail::kOutletContents, rules::kContent},
    {Array::Params, params::AnoxicRecycleLag_TimeConstant, 1, rules::kTimeConstant},
    {Array::Params, params::SludgeRecycleLag_TimeConstant, 1, rules::kTimeConstant},
    {Array::Params, params::AeratedTank_SpecificVolume, detail::kSolutes, rules::kSpecificVolume},
    {Array::Params, params::AeratedTank_PassFraction, 1, rules::kFraction},
    {Array::Params, params::AeratedTank_f_BOD, 1, rules::kBodShare},
    {Array::Params, params::AeratedTank_AerationEfficiency, 1, rules::kAerationEfficiency},
    {Array::Params, params::AeratedTank_MixingIntensity, 1, rules::kPowerPerVolume},
    {Array::Params, params::AeratedTank_KLa_MixingLimit, 1, rules::kKLa},
    {Array::Params, params::AeratedTank_MixWhenAerated, 1, rules::kSwitch},
    {Array::Params, params::AeratedTank_PermeatePumpPressure, 1, rules::kPumpPressure},
    {Array::Params, params::AeratedTank_PermeatePumpEfficiency, 1, rules::kEfficiency},
    {Array::Params, params::AeratedTank_SludgeEnergyPerVolume, 1, rules::kEnergyPerVolume},
    {Array::Params, params::SludgeSplitter_EnergyPerVolume, 1, rules::kEnergyPerVolume},
    {Array::Params, params::AnoxicSplitter_EnergyPerVolume, 1, rules::kEnergyPerVolume},
    {Array::Params, params::Waste_1_i_N_BM, detail::kOutletContents, rules::kContent},

    {Array::States, states::AnaerobicTank_M, detail::kSolutes, rules::kMass},
    {Array::States, states::AnoxicTank_M, detail::kSolutes, rules::kMass},
    {Array::States, states::AnoxicRecycleLag_State, kComponentCount, rules::kMass},
    {Array::States, states::SludgeRecycleLag_State, kComponentCount, rules::kMass},
    {Array::States, states::AeratedTank_M, kComponentCount, rules::kMass},

    {Array::AlgVars, alg::Municipality_1_InflowQ, 1, rules::kFlow},
    {Array::AlgVars, alg::AnoxicSplitter_Demand, 1, rules::kFlow},
    {Array::AlgVars, alg::AeratedTank_SludgeDemand, 1, rules::kFlow},
    {Array::AlgVars, alg::WasteTimer_Duration1, 1, rules::kDuration},
    {Array::AlgVars, alg::WasteTimer_Duration2, 1, rules::kDuration},
    {Array::AlgVars, alg::WasteTimer_CycleStart, 1, rules::kTime},
    {Array::AlgVars, alg::WasteTimer_Output1, 1, rules::kFlow},
    {Array::AlgVars, alg::WasteTimer_Output2, 1, rules::kFlow},
    {Array::AlgVars, alg::Municipality_1_Inflow, detail::kSolutes, rules::kConcentration},
    {Array::AlgVars, alg::AnaerobicTank_T_Kernel, 1, rules::kTankTemperature},
    {Array::AlgVars, alg::AnaerobicTank_KLa_Kernel, 1, rules::kKLa},
    {Array::AlgVars, alg::AnoxicTank_T_Kernel, 1, rules::kTankTemperature},
    {Array::AlgVars, alg::AnoxicTank_KLa_Kernel, 1, rules::kKLa},
    {Array::AlgVars, alg::AeratedTank_J1, 1, rules::kFlux},
    {Array::AlgVars, alg::AeratedTank_w1, 1, rules::kWeight},
    {Array::AlgVars, alg::AeratedTank_J2, 1, rules::kFlux},
    {Array::AlgVars, alg::AeratedTank_w2, 1, rules::kWeight},
    {Array::AlgVars, alg::AeratedTank_J3, 1, rules::kFlux},
    {Array::AlgVars, alg::AeratedTank_w3, 1, rules::kWeight},
    {Array::AlgVars, alg::AeratedTank_J4, 1, rules::kFlux},
    {Array::AlgVars, alg::AeratedTank_J4_Subtracted, 1, rules::kFlux},
    {Array::AlgVars, alg::AeratedTank_w4, 1, rules::kWeight},
    {Array::AlgVars, alg::AeratedTank_MembraneArea, 1, rules::kArea},
    {Array::AlgVars, alg::AeratedTank_T_Kernel, 1, rules::kTankTemperature},
    {Array::AlgVars, alg::OxygenController_SetPoint, 1, rules::kConcentration},
    {Array::AlgVars, alg::OxygenController_Bias, 1, rules::kControllerBias},
    {Array::AlgVars, alg::OxygenController_Gain, 1, rules::kControllerGain},
    {Array::AlgVars, alg::OxygenController_IntegralTime, 1, rules::kIntegralTime},
    {Array::AlgVars, alg::OxygenController_MinOutput, 1, rules::kKLa},
    {Array::AlgVars, alg::OxygenController_MaxOutput, 1, rules::kKLa},
    // clang-format on
};

// Pairs of kernel inputs that must keep their order, lower <= upper, at the
// constants and at every row of a series.
struct OrderedInputs {
  int lower, upper;  // AlgVars
  const char* why;
};
inline constexpr OrderedInputs kOrderedInputs[] = {
    {alg::OxygenController_MinOutput, alg::OxygenController_MaxOutput,
     "the controller tests its lower limit first, so the upper one would never hold"},
};

// The position of a slot's rule in kSlotRules, or -1 (an index, as in
// units.h: a pointer into the table compared with null is no constant
// expression for GCC under the undefined-behaviour sanitizer).
constexpr int SlotRuleAt(Array array, int index) {
  for (int k = 0; k < static_cast<int>(std::size(kSlotRules)); ++k) {
    const SlotRule& r = kSlotRules[k];
    if (r.array == array && index >= r.first && index < r.first + r.count) return k;
  }
  return -1;
}

constexpr bool IsPlantParameter(Array array, int index) {
  return array == Array::Params && index >= 0 &&
         index < static_cast<int>(std::size(kPlantParameters));
}

// The rule of a slot the user gives; null for every other slot.
constexpr const Rule* RuleOf(Array array, int index) {
  if (IsPlantParameter(array, index)) return &kPlantParameterRules[index];
  const int k = SlotRuleAt(array, index);
  return k < 0 ? nullptr : &kSlotRules[k].rule;
}

namespace detail {

// A slot the user gives: a parameter or initial state the description
// loads, or a kernel input.
constexpr bool IsSettable(const Range& r) {
  if (r.filler == Filler::Loaded) return r.array == Array::Params || r.array == Array::States;
  return r.array == Array::AlgVars &&
         (r.filler == Filler::Kernel || r.filler == Filler::KernelInitial);
}

// Every settable slot has exactly one rule, and no other slot has one.
constexpr bool RulesCoverSettableSlots() {
  if (std::size(kPlantParameterRules) != std::size(kPlantParameters)) return false;
  for (const Range& r : kRanges) {
    for (int i = r.first; i < r.first + r.count; ++i) {
      int rules = IsPlantParameter(r.array, i) ? 1 : 0;
      for (const SlotRule& s : kSlotRules) {
        if (s.array == r.array && i >= s.first && i < s.first + s.count) ++rules;
      }
      if (rules != (IsSettable(r) ? 1 : 0)) return false;
    }
  }
  return true;
}

constexpr bool WellFormed(const Rule& rule) {
  const ValidRange& v = rule.range;
  return rule.why != nullptr && (v.is_switch || v.low < v.high);
}

constexpr bool RulesWellFormed() {
  for (const Rule& r : kPlantParameterRules) {
    if (!WellFormed(r)) return false;
  }
  for (const SlotRule& s : kSlotRules) {
    if (!WellFormed(s.rule)) return false;
  }
  return true;
}

constexpr bool OrderedInputsAreKernelInputs() {
  for (const OrderedInputs& o : kOrderedInputs) {
    for (int slot : {o.lower, o.upper}) {
      bool kernel = false;
      for (const Range& r : kRanges) {
        if (r.array == Array::AlgVars && slot >= r.first && slot < r.first + r.count) {
          kernel = r.filler == Filler::Kernel;
        }
      }
      if (!kernel) return false;
    }
  }
  return true;
}

}  // namespace detail

// Whether the slots of a range have rules: exactly when a user gives them
// (the first check below), so a table of every slot's rule searches only
// those ranges.
constexpr bool HasRules(const Range& r) { return detail::IsSettable(r); }

static_assert(detail::RulesCoverSettableSlots(),
              "valid_ranges.h: every settable slot needs exactly one rule, others none");
static_assert(detail::RulesWellFormed(), "valid_ranges.h: a range is empty");
static_assert(detail::OrderedInputsAreKernelInputs(),
              "valid_ranges.h: an ordered pair names a slot that is not a kernel input");

}  // namespace nerola::layout

#endif  // NEROLA_PLANT_VALID_RANGES_H
