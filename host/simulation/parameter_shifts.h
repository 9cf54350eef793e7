// The plant's right-hand side as a function of some of its parameters, for
// forward sensitivities. CVODES forms the sensitivities' right-hand sides by
// difference quotients: it moves a parameter's entry in `values()` and
// evaluates. A parameter is rarely read only where it is written: the plant's
// initial computations copy the plant-level kinetic parameters into every
// reactor's block and build the stoichiometric matrices from them, so moving
// the written slot alone would move nothing. Each parameter therefore carries
// the slots that hang on it, with their slopes, found by difference quotients
// of those initial computations; an evaluation at moved values writes them,
// evaluates and puts their own values back, so the plant between evaluations
// always holds the run's parameters.
#ifndef NEROLA_HOST_SIMULATION_PARAMETER_SHIFTS_H
#define NEROLA_HOST_SIMULATION_PARAMETER_SHIFTS_H

#include <span>
#include <utility>
#include <vector>

#include "host/loading/plant_instance.h"
#include "host/settings/run_settings.h"
#include "host/simulation/integrator.h"

namespace nerola::host {

// A slot that moves with some parameters: its value at the parameters'
// values and d slot / d parameter for those it hangs on.
struct DependentSlot {
  double* slot = nullptr;
  double base = 0;
  std::vector<std::pair<int, double>> slopes;  // (parameter, slope)
};

// Where the parameters sit and what hangs on them.
struct ParameterSlots {
  std::vector<double> values;  // of the parameters, in the order given
  std::vector<DependentSlot> slots;
  // d y0 / d p_j of the initial computations' states, one vector per
  // parameter: the sensitivities' start, for a run from the initial state.
  std::vector<std::vector<double>> initial_states;
};

// Loads `values` into `plant` with every parameter in `parameters` moved in
// turn, runs the initial computations and keeps the parameters, constant
// inputs and algebraic slots that moved with it. Leaves the plant loaded
// with `values` and its initial computations done, as a run starts.
ParameterSlots DeriveParameterSlots(PlantInstance& plant, const PlantValues& values,
                                    std::span<const symbols::Symbol* const> parameters);

class ParameterShiftedSystem : public OdeSystem {
 public:
  ParameterShiftedSystem(OdeSystem& system, ParameterSlots parameters);

  // The parameters' values as the next evaluation sees them; CVODES moves
  // them in place. The span stays where it is for the system's life.
  std::span<double> values() { return values_; }
  std::span<const double> base_values() const { return base_; }

  bool Evaluate(double t, std::span<const double> y, std::span<double> ydot) override;
  int RootCount() const override { return system_.RootCount(); }
  void Roots(double t, std::span<const double> y, std::span<double> g) override {
    system_.Roots(t, y, g);
  }
  void SetPatternSearch(bool on) override { system_.SetPatternSearch(on); }

  // Writes the slots for parameter `j` moved by `delta` from its value (the
  // others at theirs), or puts every slot back; for directional
  // differences of what the plant computes from a state.
  void Shift(int j, double delta);
  void Restore();

  // d v / d p_j at (t, y) of a value v that `evaluate_at` computes from a
  // state (ComputeState at exactly (t, y), then `read`), along the state's
  // sensitivity `s`: a central directional difference at (y +- h s,
  // p_j +- h), with h the parameter's magnitude times `relative_step`.
  template <typename EvaluateAt, typename Read>
  double DirectionalDerivative(int j, double t, std::span<const double> y,
                               std::span<const double> s, double relative_step,
                               EvaluateAt&& evaluate_at, Read&& read);

 private:
  // Writes every slot for `values_`; false when they are the base values.
  bool Apply();

  OdeSystem& system_;
  std::vector<double> values_, base_;
  std::vector<DependentSlot> slots_;
};

template <typename EvaluateAt, typename Read>
double ParameterShiftedSystem::DirectionalDerivative(int j, double t, std::span<const double> y,
                                                     std::span<const double> s,
                                                     double relative_step, EvaluateAt&& evaluate_at,
                                                     Read&& read) {
  const double p = base_[static_cast<size_t>(j)];
  const double h = relative_step * (p != 0 ? (p < 0 ? -p : p) : 1.0);
  std::vector<double> moved(y.size());
  double ends[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const double delta = side == 0 ? h : -h;
    for (size_t i = 0; i < y.size(); ++i) moved[i] = y[i] + delta * s[i];
    Shift(j, delta);
    evaluate_at(t, std::span<const double>(moved));
    ends[side] = read();
    Restore();
  }
  evaluate_at(t, y);
  return (ends[0] - ends[1]) / (2 * h);
}

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_PARAMETER_SHIFTS_H
