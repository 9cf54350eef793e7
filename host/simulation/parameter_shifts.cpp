#include "host/simulation/parameter_shifts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace nerola::host {
namespace {

// The relative step of the slopes. The initial computations copy most
// parameters and scale a few; the stoichiometric entries are rational in the
// yields, for which a central quotient at this step is good to about 1e-8.
constexpr double kSlopeStep = 1e-4;

// The arrays whose slots may hang on a parameter: the states and the
// derivatives are the integrator's business.
constexpr layout::Array kScannedArrays[] = {layout::Array::Params, layout::Array::AlgVars};

size_t ArraySize(layout::Array array) {
  return array == layout::Array::Params ? static_cast<size_t>(layout::kParamCount)
                                        : static_cast<size_t>(layout::kAlgVarCount);
}

std::vector<double> ScannedValues(const PlantInstance& plant) {
  std::vector<double> out;
  for (layout::Array array : kScannedArrays) {
    for (size_t i = 0; i < ArraySize(array); ++i)
      out.push_back(plant.Slot(array, static_cast<int>(i)));
  }
  return out;
}

double* ScannedSlot(PlantInstance& plant, size_t at) {
  for (layout::Array array : kScannedArrays) {
    if (at < ArraySize(array)) return &plant.Slot(array, static_cast<int>(at));
    at -= ArraySize(array);
  }
  return nullptr;
}

}  // namespace

ParameterSlots DeriveParameterSlots(PlantInstance& plant, const PlantValues& values,
                                    std::span<const symbols::Symbol* const> parameters) {
  std::vector<double> states;
  const auto initial_at = [&](const symbols::Symbol* moved, double value) {
    plant.Load(values);
    if (moved != nullptr) plant.Slot(moved->array, moved->index) = value;
    plant.ComputeInitial();
    states.assign(plant.states().begin(), plant.states().end());
    return ScannedValues(plant);
  };
  ParameterSlots result;
  std::map<size_t, DependentSlot> slots;  // by scanned position
  const std::vector<double> base = initial_at(nullptr, 0);
  std::vector<double> states_up;
  for (size_t j = 0; j < parameters.size(); ++j) {
    plant.Load(values);
    const double value = plant.Slot(parameters[j]->array, parameters[j]->index);
    result.values.push_back(value);
    const double h = kSlopeStep * (value != 0 ? std::fabs(value) : 1.0);
    const std::vector<double> up = initial_at(parameters[j], value + h);
    states_up = states;
    const std::vector<double> down = initial_at(parameters[j], value - h);
    std::vector<double>& ds = result.initial_states.emplace_back(states.size());
    for (size_t i = 0; i < states.size(); ++i) ds[i] = (states_up[i] - states[i]) / (2 * h);
    for (size_t at = 0; at < base.size(); ++at) {
      if (up[at] == base[at] && down[at] == base[at]) continue;
      DependentSlot& s = slots[at];
      s.base = base[at];
      s.slopes.emplace_back(static_cast<int>(j), (up[at] - down[at]) / (2 * h));
    }
  }
  // The run's own state: the plant loaded and initialised at its values.
  initial_at(nullptr, 0);
  for (auto& [at, s] : slots) {
    s.slot = ScannedSlot(plant, at);
    result.slots.push_back(std::move(s));
  }
  // The written slot itself moves one for one, also where the initial
  // computations leave it alone or overwrite it.
  for (size_t j = 0; j < parameters.size(); ++j) {
    double* written = &plant.Slot(parameters[j]->array, parameters[j]->index);
    auto s = std::find_if(result.slots.begin(), result.slots.end(),
                          [&](const DependentSlot& d) { return d.slot == written; });
    if (s == result.slots.end()) {
      result.slots.push_back({written, *written, {}});
      s = result.slots.end() - 1;
    }
    auto& slopes = s->slopes;
    slopes.erase(std::remove_if(slopes.begin(), slopes.end(),
                                [&](const auto& e) { return e.first == static_cast<int>(j); }),
                 slopes.end());
    slopes.emplace_back(static_cast<int>(j), 1.0);
  }
  return result;
}

ParameterShiftedSystem::ParameterShiftedSystem(OdeSystem& system, ParameterSlots parameters)
    : system_(system),
      values_(parameters.values),
      base_(std::move(parameters.values)),
      slots_(std::move(parameters.slots)) {}

bool ParameterShiftedSystem::Apply() {
  if (std::equal(values_.begin(), values_.end(), base_.begin())) return false;
  for (DependentSlot& s : slots_) {
    double v = s.base;
    for (const auto& [j, slope] : s.slopes) {
      const auto k = static_cast<size_t>(j);
      v += slope * (values_[k] - base_[k]);
    }
    *s.slot = v;
  }
  return true;
}

void ParameterShiftedSystem::Restore() {
  for (DependentSlot& s : slots_) *s.slot = s.base;
}

void ParameterShiftedSystem::Shift(int j, double delta) {
  values_[static_cast<size_t>(j)] = base_[static_cast<size_t>(j)] + delta;
  Apply();
  values_[static_cast<size_t>(j)] = base_[static_cast<size_t>(j)];
}

bool ParameterShiftedSystem::Evaluate(double t, std::span<const double> y, std::span<double> ydot) {
  if (!Apply()) return system_.Evaluate(t, y, ydot);
  bool ok = false;
  try {
    ok = system_.Evaluate(t, y, ydot);
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
  return ok;
}

}  // namespace nerola::host
