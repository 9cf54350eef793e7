// A plant instance over arrays of exactly the layout's sizes (so the address
// sanitizer sees any slot outside them), loaded with the default operating
// point and prepared by the plant's own ComputeInitial.
#ifndef NEROLA_TESTS_PLANT_STATE_PLANT_FIXTURE_H
#define NEROLA_TESTS_PLANT_STATE_PLANT_FIXTURE_H

#include <cmath>
#include <string>
#include <vector>

#include "frame/model_instance.h"
#include "plant/components.h"
#include "plant/entry_points.h"
#include "plant/instance_state.h"
#include "plant/layout.h"
#include "plant/units.h"
#include "tests/plant_state/default_plant.h"

namespace nerola::testing {

// Messages the plant sends while a Plant is alive.
struct MessageLog {
  std::vector<std::pair<int32_t, std::string>> messages;
  static void Record(void* context, int32_t type, const char* text) {
    static_cast<MessageLog*>(context)->messages.emplace_back(type, text);
  }
};

class Plant {
 public:
  Plant()
      : params(layout::kParamCount, 0.0),
        states(layout::kStateCount, 0.0),
        alg(layout::kAlgVarCount, 0.0),
        derivatives(layout::kStateCount, 0.0),
        prev(layout::kPrevVarCount, 0.0),
        indep(1, 0.0) {
    instance.NParams = layout::kParamCount;
    instance.NIndepVars = 1;
    instance.NAlgVars = layout::kAlgVarCount;
    instance.NStates = layout::kStateCount;
    instance.NDerivatives = layout::kStateCount;
    instance.NPrevVars = layout::kPrevVarCount;
    instance.Params = params.data();
    instance.IndepVars = indep.data();
    instance.AlgVars = alg.data();
    instance.States = states.data();
    instance.Derivatives = derivatives.data();
    instance.PrevVars = prev.data();
    instance.HostContext = &log;
    instance.HostMessage = &MessageLog::Record;
  }
  Plant(const Plant&) = delete;
  Plant& operator=(const Plant&) = delete;

  // Parameters, kernel inputs and initial contents of the default plant, then
  // ComputeInitial (kinetic blocks, matrices with unlisted entries 0, water
  // specific volumes, zeroed integrals).
  void LoadDefault() {
    const DefaultPlant& d = Default();
    for (const SlotValue& v : d.params) params[v.slot] = v.value;
    for (const SlotValue& v : d.kernel_inputs) alg[v.slot] = v.value;
    for (size_t t = 0; t < std::size(plant::units::kTanks); ++t) {
      SetTank(plant::units::kTanks[t].contents.mass, d.tanks[t]);
    }
    for (size_t l = 0; l < std::size(plant::units::kLags); ++l) {
      SetFlow(plant::units::kLags[l].state, d.lags[l]);
    }
    plant::ComputeInitial(&instance);
  }

  void Run() { plant::ComputeState(&instance); }

  // Masses of one tank from a volume and concentrations.
  void SetTank(int mass_base, const TankContents& contents) {
    states[mass_base] = contents.volume / kWaterSpecificVolume;
    for (int k = 1; k < kComponentCount; ++k) {
      states[mass_base + k] = contents.conc[k - 1] * contents.volume;
    }
  }
  // A lag's flow vector from its flow (m3/d) and concentrations.
  void SetFlow(int base, const LagContents& contents) {
    states[base] = contents.flow / kWaterSpecificVolume;
    for (int k = 1; k < kComponentCount; ++k) {
      states[base + k] = contents.conc[k - 1] * contents.flow;
    }
  }

  std::vector<double> params, states, alg, derivatives, prev, indep;
  MessageLog log;
  // The record with the plant's own per-instance state behind it, as the
  // library's Create lays it out.
  plant::PlantInstanceBlock block{};
  ModelInstance& instance = block.record;
};

// Slot of one component in a 20-vector (keeps enum arithmetic out of tests).
inline constexpr int At(int base, int component) { return base + component; }

// The first slot of `values` that is not finite, or -1.
inline int FirstNonFinite(const std::vector<double>& values) {
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    if (!std::isfinite(values[i])) return i;
  }
  return -1;
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_PLANT_STATE_PLANT_FIXTURE_H
