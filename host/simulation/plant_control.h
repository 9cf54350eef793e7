// The plant's operation, evaluated by the host inside the integrated system:
// controllers, the aerated tank's level control and its low-level
// protection. Their states are integrator states beside the plant's; their
// outputs are kernel inputs written before every plant evaluation, from the
// state and time of that evaluation.
//
// One right-hand side:
//   1. the written slots back to their own values (the description's
//      constants, then the series); when a controller reads a slot the plant
//      computes, ComputeState: what the controllers read;
//   2. the controllers in order, each writing its output (a later one reads
//      what an earlier one wrote);
//   3. with level control or protection, the aerated tank's inflow and
//      volume with those outputs (the plant's flows up to that tank, without
//      a whole evaluation), then J1 from them and the protection's cut;
//   4. ComputeState with every input written, and the controllers' derivatives.
// What a controller reads is thus taken at the same time and state; what the
// plant computes from a controller's own output in the same instant (an
// algebraic loop) is not iterated: read a state or a lagged quantity there.
#ifndef NEROLA_HOST_SIMULATION_PLANT_CONTROL_H
#define NEROLA_HOST_SIMULATION_PLANT_CONTROL_H

#include <span>
#include <string>
#include <vector>

#include "host/loading/plant_instance.h"
#include "host/settings/control_settings.h"

namespace nerola::host {

// What the low-level protection did over a run.
struct ProtectionTotals {
  double days_at_v_min = 0;           // d with the outflow demands cut
  double permeate_not_delivered = 0;  // m3
  double sludge_withdrawal_cut = 0;   // m3
};

class PlantControl {
 public:
  PlantControl(PlantInstance& plant, const ControlSettings& settings);

  // Integrator states after the plant's: PID integrals and derivative
  // filters, the protection's totals.
  int state_count() const { return static_cast<int>(names_.size()); }
  const std::string& StateName(int k) const { return names_[static_cast<std::size_t>(k)]; }
  bool active() const { return !controllers_.empty() || level_ || protection_; }
  // Whether the plant must be evaluated before the controllers write (they
  // read a slot the plant computes).
  bool reads_computed() const { return reads_computed_; }
  // Whether level control or protection acts: they read the aerated tank's
  // inflow and volume after the controllers wrote (a controller may move the
  // inflow, as one on a recycle demand does).
  bool controls_level() const { return level_ || protection_; }

  // The written slots back to their own values, before the series is applied.
  void RestoreInputs();
  // Writes the controllers' outputs from the controller states `x` (the
  // plant's arrays hold the evaluation's state, inputs and, when
  // reads_computed(), its computed slots).
  void WriteOutputs(std::span<const double> x);
  // After WriteOutputs: J1 from level control, the protection's cut. It
  // computes the aerated tank's inflow and volume itself, from the states and
  // the inputs as written.
  void WriteLevel();
  // After both: the derivatives of the controller states.
  void Derivatives(std::span<const double> x, std::span<double> dx) const;

  // States at the start, after the plant's first evaluation: every output
  // starts at its slot's own value (bumpless).
  // P and PD controllers get the bias that does the same.
  void StartStates(std::span<double> x);
  // The protection's totals to zero: each run counts its own.
  void ResetTotals(std::span<double> x) const;
  // On/off modes at the start, from the measurements.
  void StartModes();

  // State events: on/off thresholds and the protection's engagement.
  int root_count() const { return static_cast<int>(roots_.size()); }
  // After WriteOutputs at (t, x).
  void Roots(std::span<double> g) const;
  // A root was found: on/off controllers whose threshold it was switch.
  void OnRoots(std::span<const int> found);

  // Pattern search: limits, clamps and the protection's cut are taken as
  // engaged so that every coupling they may make shows in the Jacobian.
  void set_pattern_search(bool on) { pattern_search_ = on; }

  // The protection's totals in `x`; zeros without protection.
  ProtectionTotals Totals(std::span<const double> x) const;
  bool protection_enabled() const { return protection_; }

 private:
  struct Controller {
    const ControllerSettings* settings;
    double* output;
    const double* measured;
    double base;           // the output slot's own value
    double bias = 0;       // PID without integral action: the output at zero error
    int integral = -1;     // state index (PID with integral action)
    int filter = -1;       // state index (PID with derivative action)
    double error = 0;      // at the last WriteOutputs
    double unclamped = 0;  // the output before its limits
    double clamped = 0;
    double measurement = 0;
    bool on = false;  // on/off
    std::vector<const double*> term_slots;
  };
  struct Root {
    int controller;  // -1: the protection
  };
  double Measured(const Controller& c) const;
  double Clamp(const ControllerSettings& s, double u) const;
  void WriteController(Controller& c, std::span<const double> x);
  void WritePid(Controller& c, std::span<const double> x);
  void ControlLevel();
  void Protect();
  // J1 that makes the permeate demand `demand` (m3/d), by the membrane's
  // rule, linear in J1, with the other flux terms as they are.
  double FluxForPermeate(double demand) const;
  double PermeateDemand() const;

  PlantInstance& plant_;
  const ControlSettings& settings_;
  std::vector<Controller> controllers_;
  std::vector<Root> roots_;
  std::vector<std::string> names_;
  std::vector<std::pair<double*, double>> restore_;  // written slots and their own values
  bool level_ = false;
  bool protection_ = false;
  bool reads_computed_ = false;
  bool pattern_search_ = false;
  int totals_ = -1;  // first of the protection's three states
  // The protection at the last WriteOutputs.
  double cut_permeate_ = 0, cut_sludge_ = 0;
  double demand_excess_ = 0;  // outflow demand minus what the tank may give, m3/d
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_PLANT_CONTROL_H
