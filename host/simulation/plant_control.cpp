#include "host/simulation/plant_control.h"

#include <algorithm>
#include <cmath>

#include "plant/flow_network.h"
#include "plant/flows_to_aerated_tank.h"

namespace nerola::host {
namespace {

namespace alg = layout::alg;
namespace params = layout::params;

// The protection holds the aerated tank a little above V_Min, where its
// outflows still run: it engages when the volume comes within this share of
// V_Min.
constexpr double kProtectionBand = 0.002;
// Below that level plus the demand's excess over the inflow divided by this
// rate (1/d), the outflows are cut: the volume settles at the level with the
// time constant of the recycle lags (1.44 min), and never reaches V_Min.
constexpr double kProtectionRate = 1000.0;
// The derivative filter's time as a share of the derivative time when none
// is given, and the anti-windup's tracking time: the integral time (the
// geometric mean of the integral and derivative times with derivative action).
double TrackingTime(const ControllerSettings& s) {
  return s.derivative_time > 0 ? std::sqrt(s.integral_time * s.derivative_time) : s.integral_time;
}
bool HasIntegral(const ControllerSettings& s) {
  return s.kind == ControllerKind::kPid && s.integral_time > 0;
}
bool HasDerivative(const ControllerSettings& s) {
  return s.kind == ControllerKind::kPid && s.derivative_time > 0;
}
double FilterTime(const ControllerSettings& s) { return s.derivative_filter * s.derivative_time; }

bool IsComputed(const symbols::Symbol& s) {
  return s.array == layout::Array::AlgVars && !symbols::IsKernelInput(s.array, s.filler);
}

}  // namespace

PlantControl::PlantControl(PlantInstance& plant, const ControlSettings& settings)
    : plant_(plant), settings_(settings) {
  auto slot = [&](const symbols::Symbol& s) { return &plant_.Slot(s.array, s.index); };
  auto remember = [&](double* written) {
    const bool known = std::any_of(restore_.begin(), restore_.end(),
                                   [&](const auto& r) { return r.first == written; });
    if (!known) restore_.emplace_back(written, *written);
  };
  for (const ControllerSettings& s : settings_.controllers) {
    Controller c{};
    c.settings = &s;
    c.output = slot(*s.output);
    c.base = *c.output;
    remember(c.output);
    if (s.measured != nullptr) {
      c.measured = slot(*s.measured);
      reads_computed_ = reads_computed_ || IsComputed(*s.measured);
    }
    for (const ControlTerm& term : s.terms) {
      c.term_slots.push_back(slot(*term.symbol));
      reads_computed_ = reads_computed_ || IsComputed(*term.symbol);
    }
    if (HasIntegral(s)) {
      c.integral = state_count();
      names_.push_back(s.name + ".integral");
    }
    if (HasDerivative(s)) {
      c.filter = state_count();
      names_.push_back(s.name + ".derivative_filter");
    }
    if (s.kind == ControllerKind::kOnOff) {
      roots_.push_back({static_cast<int>(controllers_.size())});
    }
    controllers_.push_back(std::move(c));
  }
  level_ = settings_.level.enabled;
  protection_ = settings_.protection.enabled;
  if (level_ || protection_) {
    remember(&plant_.Slot(layout::Array::AlgVars, alg::AeratedTank_J1));
  }
  if (protection_) {
    remember(&plant_.Slot(layout::Array::AlgVars, alg::AeratedTank_SludgeDemand));
    totals_ = state_count();
    names_.push_back("protection.days_at_V_Min");
    names_.push_back("protection.permeate_not_delivered");
    names_.push_back("protection.sludge_withdrawal_cut");
    roots_.push_back({-1});
  }
}

void PlantControl::RestoreInputs() {
  for (const auto& [written, own] : restore_) *written = own;
}

double PlantControl::Clamp(const ControllerSettings& s, double u) const {
  if (pattern_search_) return u;
  return std::clamp(u, s.min_output, s.max_output);
}

void PlantControl::WriteOutputs(std::span<const double> x) {
  for (Controller& c : controllers_) WriteController(c, x);
}

void PlantControl::WriteLevel() {
  // The aerated tank's inflow and volume at this state with the controllers'
  // outputs: the plant's own formulas over its arrays, the same values the
  // evaluation that follows computes, from the water alone (nothing else of
  // the flows is read here, and the evaluation writes every slot again).
  plant::EvaluateWaterToAeratedTank(plant_.params().data(), plant_.states().data(),
                                    plant_.alg_vars().data());
  if (level_) ControlLevel();
  if (protection_) Protect();
}

void PlantControl::WriteController(Controller& c, std::span<const double> x) {
  const ControllerSettings& s = *c.settings;
  switch (s.kind) {
    case ControllerKind::kPid:
      WritePid(c, x);
      break;
    case ControllerKind::kOnOff:
      c.measurement = *c.measured;
      c.unclamped = c.on ? s.on_output : s.off_output;
      c.clamped = c.unclamped;
      break;
    case ControllerKind::kFeedForward: {
      double sum = 0;
      for (std::size_t k = 0; k < s.terms.size(); ++k)
        sum += s.terms[k].coefficient * *c.term_slots[k];
      c.unclamped = s.gain * sum + s.offset;
      c.clamped = Clamp(s, c.unclamped);
      break;
    }
  }
  *c.output = c.clamped;
}

// u = Kp e + I + D, with I the integral state (Kp / Ti times the integral of
// the error; without integral action a constant bias) and D = -Kp Td dm/dt
// on the measurement, through its filter.
void PlantControl::WritePid(Controller& c, std::span<const double> x) {
  const ControllerSettings& s = *c.settings;
  c.measurement = *c.measured;
  c.error = s.set_point - c.measurement;
  double u = s.gain * c.error;
  u += c.integral >= 0 ? x[static_cast<std::size_t>(c.integral)] : c.bias;
  if (c.filter >= 0) {
    const double filtered = x[static_cast<std::size_t>(c.filter)];
    u -= s.gain * s.derivative_time * (c.measurement - filtered) / FilterTime(s);
  }
  c.unclamped = u;
  c.clamped = Clamp(s, u);
}

void PlantControl::Derivatives(std::span<const double> x, std::span<double> dx) const {
  for (const Controller& c : controllers_) {
    const ControllerSettings& s = *c.settings;
    if (c.integral >= 0) {
      // Back-calculation: at a limit the integral tracks the limited output,
      // so it does not wind up and leaves the limit as soon as the error turns.
      dx[static_cast<std::size_t>(c.integral)] =
          s.gain * c.error / s.integral_time + (c.clamped - c.unclamped) / TrackingTime(s);
    }
    if (c.filter >= 0) {
      dx[static_cast<std::size_t>(c.filter)] =
          (c.measurement - x[static_cast<std::size_t>(c.filter)]) / FilterTime(s);
    }
  }
  if (protection_) {
    const auto t = static_cast<std::size_t>(totals_);
    dx[t] = demand_excess_ > 0 ? 1.0 : 0.0;
    dx[t + 1] = cut_permeate_;
    dx[t + 2] = cut_sludge_;
  }
}

void PlantControl::StartStates(std::span<double> x) {
  for (Controller& c : controllers_) {
    const ControllerSettings& s = *c.settings;
    if (s.kind != ControllerKind::kPid) continue;
    const double measured = *c.measured;
    // The output starts where its slot stands: the integral takes up what
    // the proportional term does not give.
    const double rest = c.base - s.gain * (s.set_point - measured);
    if (c.integral >= 0) {
      x[static_cast<std::size_t>(c.integral)] = rest;
    } else {
      c.bias = rest;  // P and PD: the bias holds it
    }
    if (c.filter >= 0) x[static_cast<std::size_t>(c.filter)] = measured;
  }
  ResetTotals(x);
}

void PlantControl::StartModes() {
  for (Controller& c : controllers_) {
    const ControllerSettings& s = *c.settings;
    if (s.kind != ControllerKind::kOnOff) continue;
    const double m = *c.measured;
    if (s.on_below ? m < s.low : m > s.high) {
      c.on = true;
    } else if (s.on_below ? m > s.high : m < s.low) {
      c.on = false;
    } else {
      c.on = c.base == s.on_output;  // between the thresholds: as the output stands
    }
  }
}

// On/off: the distance to the threshold that switches it next. Protection:
// what the tank may give minus the outflow demand (negative while it cuts).
void PlantControl::Roots(std::span<double> g) const {
  for (std::size_t r = 0; r < roots_.size(); ++r) {
    if (roots_[r].controller < 0) {
      g[r] = -demand_excess_;
      continue;
    }
    const Controller& c = controllers_[static_cast<std::size_t>(roots_[r].controller)];
    const ControllerSettings& s = *c.settings;
    const bool switches_on_at_low = s.on_below != c.on;
    g[r] = *c.measured - (switches_on_at_low ? s.low : s.high);
  }
}

void PlantControl::OnRoots(std::span<const int> found) {
  for (std::size_t r = 0; r < roots_.size() && r < found.size(); ++r) {
    if (found[r] == 0 || roots_[r].controller < 0) continue;
    Controller& c = controllers_[static_cast<std::size_t>(roots_[r].controller)];
    c.on = !c.on;
  }
}

double PlantControl::PermeateDemand() const {
  const auto a = plant_.alg_vars();
  return plant::MeanMembraneFlux(a.data()) * a[alg::AeratedTank_MembraneArea];
}

double PlantControl::FluxForPermeate(double demand) const {
  auto a = plant_.alg_vars();
  double& j1 = a[alg::AeratedTank_J1];
  const double kept = j1;
  j1 = 0.0;
  const double at_zero = plant::MeanMembraneFlux(a.data());
  j1 = 1.0;
  const double per_unit = plant::MeanMembraneFlux(a.data()) - at_zero;
  j1 = kept;
  return (demand / a[alg::AeratedTank_MembraneArea] - at_zero) / per_unit;
}

// The permeate demand follows the net inflow less the margin, which spills,
// up to the membrane's capacity.
void PlantControl::ControlLevel() {
  auto a = plant_.alg_vars();
  const double net_inflow = a[alg::AeratedTank_Qin] - a[alg::AeratedTank_SludgeDemand];
  const double flux = FluxForPermeate(net_inflow - settings_.level.margin);
  a[alg::AeratedTank_J1] = pattern_search_ ? flux : std::min(flux, settings_.level.max_flux);
}

// Near V_Min the permeate and the withdrawal are cut in proportion, so that
// together they take no more than the inflow plus what the tank holds above
// the protection's level.
void PlantControl::Protect() {
  auto a = plant_.alg_vars();
  const double v_min = plant_.Slot(layout::Array::Params, params::AeratedTank_V_Min);
  const double level = v_min * (1.0 + kProtectionBand);
  // Below the level the tank gives the inflow and no more: above V_Min any
  // surplus spills, so a volume once lost does not come back.
  const double above_level = std::max(0.0, a[alg::AeratedTank_V] - level);
  const double may_give = std::max(0.0, a[alg::AeratedTank_Qin] + kProtectionRate * above_level);
  const double permeate = PermeateDemand();
  const double sludge = a[alg::AeratedTank_SludgeDemand];
  const double demand = permeate + sludge;
  demand_excess_ = demand - may_give;
  cut_permeate_ = cut_sludge_ = 0;
  if (!(demand_excess_ > 0) && !pattern_search_) return;
  const double share = demand > 0 ? may_give / demand : 0.0;
  a[alg::AeratedTank_J1] = FluxForPermeate(permeate * share);
  a[alg::AeratedTank_SludgeDemand] = sludge * share;
  if (pattern_search_) return;
  cut_permeate_ = permeate * (1.0 - share);
  cut_sludge_ = sludge * (1.0 - share);
}

void PlantControl::ResetTotals(std::span<double> x) const {
  if (!protection_) return;
  const auto t = static_cast<std::size_t>(totals_);
  x[t] = x[t + 1] = x[t + 2] = 0;
}

ProtectionTotals PlantControl::Totals(std::span<const double> x) const {
  if (!protection_) return {};
  const auto t = static_cast<std::size_t>(totals_);
  return {x[t], x[t + 1], x[t + 2]};
}

}  // namespace nerola::host
