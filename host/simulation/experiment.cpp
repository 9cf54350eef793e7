#include "host/simulation/experiment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>

#include "host/common/number_format.h"
#include "host/common/stop_request.h"
#include "host/simulation/calc_vars.h"
#include "host/simulation/content_floors.h"
#include "host/simulation/forward_sensitivities.h"
#include "host/simulation/parameter_shifts.h"
#include "host/simulation/plant_system.h"
#include "host/simulation/probe.h"
#include "host/simulation/tolerances.h"
#include "plant/units.h"
#include "plant/waste_timer_rule.h"

namespace nerola::host {
namespace {

namespace alg = layout::alg;
namespace params = layout::params;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The steady state is judged over spans of whole waste cycles that last at
// least this long (and day by day without a waste cycle), so that the test
// sees the plant's own time scales however the wasting is cut into cycles.
constexpr double kSteadyCheckDays = 1.0;
constexpr double kFallbackCycleDays = kSteadyCheckDays;
// Masses below this (g) count as this in the relative change, so traces near
// zero do not hold up convergence.
constexpr double kMassFloor = 1.0;
// The aerated tank counts as near V_Min within this fraction above it. There
// its outflows switch off and on between evaluations when the permeate and
// withdrawal demands exceed the inflow; that many accepted steps with
// switching while the volume stays near V_Min is an integration that cannot
// go on (it crawls with tiny steps or fails).
constexpr double kNearVMinBand = 0.01;
constexpr int kSwitchingStepsNearVMin = 20;
// Two times closer than this (d) are the same output time.
constexpr double kSameTime = 1e-12;
// The relative step of the directional differences that give the
// sensitivities of computed quantities: central, so their error is of its
// square, well below the integrator's tolerance.
constexpr double kDirectionalStep = 1e-4;

// A run stopped by a budget, a signal or an impossible state: a failed run
// with a message that says what stopped it and what to change.
class RunStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

// The largest relative change of a tank mass (the states the steady-state
// test compares cycle by cycle).
double LargestRelativeChange(std::span<const double> before, std::span<const double> after) {
  double largest = 0;
  for (const plant::TankUnit& tank : plant::units::kTanks) {
    for (int i = tank.contents.mass; i < tank.contents.mass + kComponentCount; ++i) {
      const double scale = std::max({std::fabs(before[i]), std::fabs(after[i]), kMassFloor});
      largest = std::max(largest, std::fabs(after[i] - before[i]) / scale);
    }
  }
  return largest;
}

// The waste timer's durations, as the host follows its schedule with the
// plant's own phase rule.
struct TimerSchedule {
  double d1, d2;
  bool active() const { return plant::waste_timer::HasCycle(d1, d2); }
  // The first switching time after `t`.
  double NextSwitch(double remembered_start, double t) const {
    return plant::waste_timer::NextSwitch(remembered_start, t, d1, d2);
  }
};

// One stretch of integration without a jump of the right-hand side inside.
struct Segment {
  TimerSchedule timer;
  double end;
  bool ends_at_switch;  // the timer's output may jump at `end`
};

class Run {
 public:
  Run(const ModelLibraryHandle& library, const ExperimentSettings& settings, Log& log,
      std::span<RunObserver* const> observers)
      : settings_(settings), log_(log), observers_(observers), plant_(library, log_) {
    result_.kind = settings.kind;
  }

  ExperimentResult Execute();

 private:
  bool steady() const { return settings_.kind == ExperimentKind::kSteady; }
  void Prepare();
  void Start();
  double Integrate();
  Segment NextSegment(double t, double next_fallback_check);
  void AcceptStep(double t, std::span<const double> y);
  void WriteRowsUpTo(double t, std::span<const double> y_at_t);
  void CheckVolume(double t);
  void CheckBudgets(double t);
  void CheckContents(double t, std::span<const double> y) const;
  void ClampRoundingBelowZero(std::vector<double>& y0);
  void CheckStartIsFinite() const;
  static long CyclesPerCheck(const TimerSchedule& timer);
  void EndOfCheckSpan(double t);
  void RestartIfTimerOutputJumped(double t);
  double WasteOutput(double t_minus) const;
  std::string CompletionMessage(double t) const;
  std::string FailureMessage(const IntegratorError& e);
  std::string VMinMessage(double t) const;
  bool NearVMin() const;
  void Finish(bool complete);
  std::string StateName(int index) const;
  void OnStateEvent(double t);
  bool sensitive() const { return !settings_.sensitivity_parameters.empty(); }
  void PrepareSensitivities();
  void StartSensitivities(std::span<const double> y0);
  void Restart(double t);
  void WriteShiftedRows(double row_time, std::span<const double> y);
  void FinishSensitivities();

  const ExperimentSettings& settings_;
  Log& log_;
  std::span<RunObserver* const> observers_;
  PlantInstance plant_;
  std::unique_ptr<PlantControl> control_;
  std::unique_ptr<PlantSystem> system_;
  std::unique_ptr<Integrator> integrator_;
  // With sensitivities: the right-hand side the integrator is built on, and
  // the sensitivities; their start, until the integrator exists.
  std::optional<ParameterSlots> parameter_slots_;
  std::unique_ptr<ParameterShiftedSystem> shifted_;
  std::unique_ptr<ForwardSensitivities> sensitivities_;
  std::vector<std::vector<double>> start_sensitivities_;
  std::vector<double> shifted_state_;
  std::unique_ptr<CalcVarSet> calc_vars_;
  ExperimentResult result_;

  double t0_ = 0, t_end_ = 0;
  long next_row_ = 0;
  double last_time_ = 0;
  std::vector<double> row_state_;
  std::vector<double> last_accepted_;  // the state of the last accepted step
  std::vector<double> cycle_states_;   // at the start of the steady test's span
  double span_start_ = 0;
  long cycles_in_span_ = 0;
  double remembered_start_ = 0;
  int switching_steps_ = 0;
  bool warned_vmin_ = false;
  bool converged_ = false;
  std::vector<double> atol_;            // the integrator's absolute tolerances
  std::vector<std::uint8_t> contents_;  // states that cannot be negative
  // The least value each state may take: minus its absolute tolerance for a
  // content, minus infinity for the others, so that the check after every
  // accepted step is one pass over the state without a branch per state.
  std::vector<double> content_floors_;
  std::size_t observers_started_ = 0;  // those whose OnRunStart succeeded
  long accepted_evaluations_ = 0;
  long row_evaluations_ = 0;
};

const char* KindLabel(ExperimentKind kind) {
  return kind == ExperimentKind::kSteady ? "steady" : "dynamic";
}

// The plant filled and initialised, and the plug-ins loaded.
void Run::Prepare() {
  if (sensitive()) PrepareSensitivities();
  plant_.Load(*settings_.plant);
  t0_ = kRunStartDay;
  if (!steady() && settings_.start_states) {
    std::copy(settings_.start_states->begin(), settings_.start_states->end(),
              plant_.states().begin());
  }
  // ComputeInitial zeroes the controller's integral: with the bias at the
  // steady-state KLa the restart from the steady state is bumpless (the
  // result's message says so).
  if (!steady() && settings_.controller_bias) {
    plant_.Slot(layout::Array::AlgVars, alg::OxygenController_Bias) = *settings_.controller_bias;
  }
  // The waste timer's first cycle starts where the description puts it
  // (WasteTimer.CycleStart, checked against the run's start when read).
  t_end_ = t0_ + settings_.days;

  if (settings_.control != nullptr) {
    control_ = std::make_unique<PlantControl>(plant_, *settings_.control);
    if (!control_->active()) control_.reset();
  }
  system_ =
      std::make_unique<PlantSystem>(plant_, steady() ? nullptr : settings_.series, control_.get());
  system_->ApplyInputs(t0_);
  plant_.set_time(t0_);
  plant_.ComputeInitial();

  // The experiment's own plug-ins, those the observers read, and whatever
  // they read.
  const std::string_view experiment = steady() ? kSteadyExperimentName : kDynamicExperimentName;
  calc_vars_ =
      std::make_unique<CalcVarSet>(settings_.lib_dir, experiment, settings_.variables, plant_);
  // The slots' own values are those of this run's start (its states and
  // bias may differ from the description's).
  if (parameter_slots_) {
    for (DependentSlot& s : parameter_slots_->slots) s.base = *s.slot;
  }
}

// The slots that hang on each parameter, from the plant's initial
// computations at the run's values (which leave the plant loaded again).
// The controller bias of a Dynamic run from the Steady State hangs on them
// through the steady state's KLa.
void Run::PrepareSensitivities() {
  parameter_slots_ =
      DeriveParameterSlots(plant_, *settings_.plant, settings_.sensitivity_parameters);
  const std::vector<double>& bias = settings_.controller_bias_sensitivities;
  if (!steady() && settings_.controller_bias && !bias.empty()) {
    DependentSlot s{&plant_.Slot(layout::Array::AlgVars, alg::OxygenController_Bias), 0, {}};
    for (size_t j = 0; j < bias.size(); ++j) s.slopes.emplace_back(static_cast<int>(j), bias[j]);
    parameter_slots_->slots.push_back(s);
  }
}

// The state at the start: ComputeState, then ComputeOutput, as after a step;
// the observers start from it, and the integrator.
void Run::Start() {
  std::vector<double> y0(plant_.states().begin(), plant_.states().end());
  if (control_) {
    // The control states start from what the plant shows at the start: its
    // outputs where their slots stand, or the steady state's control states.
    y0.resize(static_cast<std::size_t>(system_->size()), 0.0);
    system_->EvaluateAt(t0_, y0);
    control_->StartModes();
    const auto x0 = std::span<double>(y0).subspan(static_cast<std::size_t>(layout::kStateCount));
    control_->StartStates(x0);
    const auto& carried = settings_.start_control_states;
    if (!steady() && carried && carried->size() == x0.size()) {
      std::copy(carried->begin(), carried->end(), x0.begin());
      control_->ResetTotals(x0);
    }
  }
  atol_ = AbsoluteTolerances(y0, settings_.solver);
  contents_ = ContentStates(y0.size());
  content_floors_.assign(contents_.size(), -kInfinity);
  for (std::size_t i = 0; i < contents_.size(); ++i) {
    if (contents_[i] != 0) content_floors_[i] = -atol_[i];
  }
  ClampRoundingBelowZero(y0);
  row_state_.resize(y0.size());
  result_.start_day = t0_;
  last_time_ = t0_;
  last_accepted_ = y0;
  system_->EvaluateAt(t0_, y0);
  CheckStartIsFinite();
  plant_.ComputeOutput();
  calc_vars_->Evaluate();
  const PlantSnapshot initial = plant_.Snapshot();
  const RunStart start{
      KindLabel(settings_.kind), t0_, t_end_, initial,
      [this](const std::string& name) { return Probe::Resolve(name, plant_, *calc_vars_); }};
  for (RunObserver* o : observers_) {
    o->OnRunStart(start);
    ++observers_started_;
  }
  if (steady()) {
    cycle_states_.assign(y0.begin(), y0.end());
    span_start_ = t0_;
  }
  if (sensitive()) StartSensitivities(y0);
  WriteRowsUpTo(t0_, y0);
  system_->EvaluateAt(t0_, y0);
  if (!sensitive()) {
    integrator_ =
        std::make_unique<Integrator>(*system_, t0_, y0, atol_, contents_, settings_.solver);
    return;
  }
  integrator_ =
      std::make_unique<Integrator>(*shifted_, t0_, y0, atol_, contents_, settings_.solver);
  std::vector<double> scales;
  for (double p : shifted_->base_values()) scales.push_back(std::fabs(p));
  sensitivities_ =
      std::make_unique<ForwardSensitivities>(*integrator_, *shifted_, scales, start_sensitivities_);
}

// Where the sensitivities start: those handed over from the Steady State,
// except for the states the initial computations set (the fixed tanks'
// water, the integrals that start at 0), which hang on the parameters as
// those computations say; from the initial state, as they say throughout.
// The control states start from what the plant shows, which the constant
// inputs set: they start with none.
void Run::StartSensitivities(std::span<const double> y0) {
  const ParameterSlots& slots = *parameter_slots_;
  const auto n = static_cast<size_t>(layout::kStateCount);
  const auto& carried = settings_.start_sensitivities;
  start_sensitivities_.clear();
  for (size_t j = 0; j < slots.values.size(); ++j) {
    std::vector<double>& s = start_sensitivities_.emplace_back(y0.size(), 0.0);
    const std::vector<double>& initial = slots.initial_states[j];
    for (size_t i = 0; i < n; ++i) {
      const bool handed_over = !steady() && settings_.start_states && carried &&
                               j < carried->size() && i < (*carried)[j].size() &&
                               y0[i] == (*settings_.start_states)[i];
      s[i] = handed_over ? (*carried)[j][i] : initial[i];
    }
  }
  shifted_state_.resize(y0.size());
  shifted_ = std::make_unique<ParameterShiftedSystem>(*system_, slots);
}

// A restart after a jump of the right-hand side; the sensitivities go on
// from where they stand (the jump's own effect on them, through the
// parameters' share in when it happens, is left out).
void Run::Restart(double t) {
  if (sensitivities_) {
    sensitivities_->Reinitialize(t, integrator_->state());
  } else {
    integrator_->Reinitialize(t, integrator_->state());
  }
}

// The shifted evaluations of an output row at state `y`.
void Run::WriteShiftedRows(double row_time, std::span<const double> y) {
  const ParameterSlots& slots = *parameter_slots_;
  for (size_t j = 0; j < slots.values.size(); ++j) {
    const int k = static_cast<int>(j);
    std::vector<double> s(y.size());
    if (sensitivities_) {
      sensitivities_->Interpolate(row_time, k, s);
    } else {
      s = start_sensitivities_[j];
    }
    const double p = slots.values[j];
    const double h = kDirectionalStep * (p != 0 ? std::fabs(p) : 1.0);
    for (double delta : {h, -h}) {
      for (size_t i = 0; i < y.size(); ++i) shifted_state_[i] = y[i] + delta * s[i];
      shifted_->Shift(k, delta);
      system_->EvaluateAt(row_time, shifted_state_);
      calc_vars_->Evaluate();
      for (RunObserver* o : observers_) o->OnShiftedRow(row_time, k, delta);
      shifted_->Restore();
    }
  }
  system_->EvaluateAt(row_time, y);
  calc_vars_->Evaluate();
}

// The sensitivities at the end, and those of the aerated tank's KLa there.
void Run::FinishSensitivities() {
  if (!sensitivities_) return;
  for (int j = 0; j < sensitivities_->count(); ++j) {
    const auto s = sensitivities_->at(j);
    result_.final_sensitivities.emplace_back(s.begin(), s.end());
    result_.final_kla_sensitivities.push_back(shifted_->DirectionalDerivative(
        j, last_time_, last_accepted_, result_.final_sensitivities.back(), kDirectionalStep,
        [this](double t, std::span<const double> y) { system_->EvaluateAt(t, y); },
        [this] { return plant_.alg_vars()[alg::AeratedTank_KLa]; }));
  }
}

// A start handed over from an earlier run (the Steady State's end) may hold
// contents a rounding below zero (-2e-32 g), which the integrator, keeping
// contents non-negative, refuses: within its tolerance such a content is
// zero. One further below is no rounding, and the run says so.
void Run::ClampRoundingBelowZero(std::vector<double>& y0) {
  for (std::size_t i = 0; i < y0.size(); ++i) {
    if (contents_[i] == 0 || !(y0[i] < 0)) continue;
    if (y0[i] < -atol_[i]) {
      std::ostringstream m;
      m << "at the start " << StateName(static_cast<int>(i)) << " = " << y0[i]
        << " is negative (below its tolerance " << atol_[i]
        << "); a content must be >= 0: look at the initial state";
      throw RunStopped(m.str());
    }
    y0[i] = 0;
  }
  // The plant's own states; the control states follow them in y0.
  std::copy_n(y0.begin(), layout::kStateCount, plant_.states().begin());
}

// A right-hand side that is not finite at the start cannot be integrated:
// name the states whose derivatives are not numbers.
void Run::CheckStartIsFinite() const {
  constexpr int kNamed = 5;
  const auto d = plant_.derivatives();
  std::ostringstream m;
  int bad = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (std::isfinite(d[i])) continue;
    if (bad++ < kNamed)
      m << (bad > 1 ? ", " : "") << "d/dt " << StateName(static_cast<int>(i)) << " = " << d[i];
  }
  if (bad == 0) return;
  throw RunStopped("the right-hand side is not finite at the start (t = " + FormatRoundTrip(t0_) +
                   " d) in " + std::to_string(bad) + " state(s): " + m.str() +
                   "; look at the initial state and the parameters those states depend on");
}

// The integration loop: segment by segment up to the next switching time of
// the waste timer, a restart wherever the timer's output jumps, and in the
// Steady State the convergence test over spans of whole waste cycles. Returns
// the time reached.
double Run::Integrate() {
  double t = t0_;
  double next_fallback_check = t0_ + kFallbackCycleDays;
  while (t < t_end_ && !converged_) {
    const Segment segment = NextSegment(t, next_fallback_check);
    system_->LimitToSegmentEnd(segment.end);
    integrator_->SetStopTime(segment.end);
    while (t < segment.end) {
      t = integrator_->Step();
      AcceptStep(t, integrator_->state());
      if (!integrator_->roots_found().empty()) OnStateEvent(t);
    }
    if (steady()) {
      // A completed waste cycle shows as the remembered start moving on.
      const bool cycle_done = segment.timer.active()
                                  ? plant_.remembered_cycle_start() != remembered_start_
                                  : t >= next_fallback_check;
      if (cycle_done && ++cycles_in_span_ >= CyclesPerCheck(segment.timer)) {
        EndOfCheckSpan(t);
        next_fallback_check = t + kFallbackCycleDays;
      }
    }
    if (segment.ends_at_switch && t < t_end_) RestartIfTimerOutputJumped(t);
  }
  return t;
}

Segment Run::NextSegment(double t, double next_fallback_check) {
  const auto a = plant_.alg_vars();
  Segment s{{a[alg::WasteTimer_Duration1], a[alg::WasteTimer_Duration2]}, t_end_, false};
  remembered_start_ = plant_.remembered_cycle_start();
  if (s.timer.active()) {
    const double next_switch = s.timer.NextSwitch(remembered_start_, t);
    s.ends_at_switch = next_switch < t_end_;
    s.end = std::min(next_switch, t_end_);
  } else if (steady()) {
    s.end = std::min(next_fallback_check, t_end_);
  }
  return s;
}

// A control threshold was crossed: the on/off controllers switch, and the
// right-hand side that changed there starts afresh.
void Run::OnStateEvent(double t) {
  control_->OnRoots(integrator_->roots_found());
  Restart(t);
}

std::string Run::StateName(int index) const {
  if (index >= layout::kStateCount && control_) {
    return control_->StateName(index - layout::kStateCount);
  }
  return symbols::NameAt(layout::Array::States, index);
}

// The right-hand side jumps where the timer output changes: restart there.
void Run::RestartIfTimerOutputJumped(double t) {
  const double before = WasteOutput(std::nextafter(t, -kInfinity));
  const double after = plant_.alg_vars()[alg::WasteTimer_Output];
  if (before != after) Restart(t);
}

// The timer output that the segment ending at `t` saw.
double Run::WasteOutput(double t_minus) const {
  const auto a = plant_.alg_vars();
  return plant::waste_timer::Output(t_minus, remembered_start_, a[alg::WasteTimer_Duration1],
                                    a[alg::WasteTimer_Duration2], a[alg::WasteTimer_Output1],
                                    a[alg::WasteTimer_Output2]);
}

// Output rows at t0 + k * interval inside (last_time_, t]: the state is
// interpolated, then ComputeState at that time (never ComputeOutput).
void Run::WriteRowsUpTo(double t, std::span<const double> y_at_t) {
  const double interval = settings_.output_interval;
  if (!(interval > 0)) return;
  while (true) {
    const double row_time = t0_ + static_cast<double>(next_row_) * interval;
    if (row_time > t + kSameTime) break;
    const bool at_step = std::fabs(row_time - t) <= kSameTime;
    if (at_step) {
      system_->EvaluateAt(t, y_at_t);
    } else {
      integrator_->Interpolate(row_time, row_state_);
      system_->EvaluateAt(row_time, row_state_);
    }
    ++row_evaluations_;
    calc_vars_->Evaluate();
    for (RunObserver* o : observers_) o->OnOutputRow(row_time);
    if (sensitive()) WriteShiftedRows(row_time, at_step ? y_at_t : row_state_);
    ++next_row_;
  }
}

void Run::AcceptStep(double t, std::span<const double> y) {
  // Rows first: they are evaluated with the cycle start that held during the
  // step, before ComputeOutput moves it.
  WriteRowsUpTo(t, y);
  system_->EvaluateAt(t, y);
  ++accepted_evaluations_;
  plant_.ComputeOutput();
  calc_vars_->Evaluate();
  const PlantSnapshot snapshot = plant_.Snapshot();
  for (RunObserver* o : observers_) o->OnAcceptedStep(snapshot);
  last_time_ = t;
  last_accepted_.assign(y.begin(), y.end());
  CheckVolume(t);
  CheckContents(t, y);
  CheckBudgets(t);
}

// A mass or lag content below zero by more than its absolute tolerance is
// no rounding: the model has left the physical states.
void Run::CheckContents(double t, std::span<const double> y) const {
  const std::size_t i = FirstBelowFloor(y, content_floors_);
  if (i == y.size()) return;
  std::ostringstream m;
  m << "at t = " << t << " d " << StateName(static_cast<int>(i)) << " = " << y[i]
    << " is negative (below its tolerance " << atol_[i]
    << "): the plant has left the physical states; look at what consumes it (rates, "
       "half-saturation constants) and at the initial state";
  throw RunStopped(m.str());
}

void Run::CheckBudgets(double t) {
  if (const int signal_number = StopRequested()) {
    std::ostringstream m;
    m << "interrupted by " << SignalName(signal_number) << " at t = " << t << " d";
    throw RunStopped(m.str());
  }
  const RunLimits& limits = settings_.limits;
  const double days = t - t0_;
  if (accepted_evaluations_ > RunLimits::kGraceSteps &&
      static_cast<double>(accepted_evaluations_) > limits.max_steps_per_day * days) {
    std::ostringstream m;
    m << "stopped at t = " << t << " d after " << accepted_evaluations_ << " steps for " << days
      << " d of plant time, more than limits.max_steps_per_day = " << limits.max_steps_per_day
      << ": the steps are far shorter than the plant's time scales (a very short waste cycle or "
         "max_step, a state far from its balance); `nerola run --stats` names the states that "
         "set the step, or raise the limit";
    throw RunStopped(m.str());
  }
  if (std::chrono::steady_clock::now() > settings_.deadline) {
    std::ostringstream m;
    m << "stopped at t = " << t << " d of " << t_end_ - t0_
      << " d: the run took longer than limits.max_wall_seconds = " << limits.max_wall_seconds
      << " s; raise the limit or shorten the run";
    throw RunStopped(m.str());
  }
}

bool Run::NearVMin() const {
  const double volume = plant_.alg_vars()[alg::AeratedTank_V];
  const double v_min = plant_.Slot(layout::Array::Params, params::AeratedTank_V_Min);
  return volume <= v_min * (1.0 + kNearVMinBand);
}

std::string Run::VMinMessage(double t) const {
  const auto a = plant_.alg_vars();
  std::ostringstream m;
  m << "at t = " << t
    << " d the aerated tank reached its minimum volume (V = " << a[alg::AeratedTank_V]
    << " m3, V_Min = " << plant_.Slot(layout::Array::Params, params::AeratedTank_V_Min)
    << " m3): its permeate and sludge withdrawal switch off and on at every evaluation and the "
       "integration cannot go on. Inflow "
    << a[alg::AeratedTank_Qin] << " m3/d, permeate demand " << a[alg::AeratedTank_PermeateDemand]
    << " m3/d, withdrawal demand " << a[alg::AeratedTank_SludgeDemand]
    << " m3/d. The permeate demand (flux J1 times the membrane area) must follow the net inflow "
       "(inflow minus waste) with a small positive margin, and the withdrawal demand must match "
       "the sludge recycle plus the waste, so that the volume stays above V_Min.";
  return m.str();
}

void Run::CheckVolume(double t) {
  const bool near = NearVMin();
  const bool switching = system_->TakeOutflowSwitches() > 0;
  if (!near) {
    switching_steps_ = 0;
    return;
  }
  if (!switching) return;
  if (!warned_vmin_) {
    warned_vmin_ = true;
    std::ostringstream m;
    m << KindLabel(settings_.kind) << ": the aerated tank's volume reached V_Min at t = " << t
      << " d";
    log_.Warning(m.str());
  }
  if (++switching_steps_ >= kSwitchingStepsNearVMin) throw std::runtime_error(VMinMessage(t));
}

// Whole waste cycles in one span of the steady-state test: enough to last
// kSteadyCheckDays (one without a cycle: the fallback span is a day).
long Run::CyclesPerCheck(const TimerSchedule& timer) {
  if (!timer.active()) return 1;
  const double length = plant::waste_timer::CycleLength(timer.d1, timer.d2);
  return std::max(1L, static_cast<long>(std::ceil(kSteadyCheckDays / length - kSameTime)));
}

// The end of a span of whole cycles: the largest relative change of a tank
// mass over the span, per day of it, against the tolerance.
void Run::EndOfCheckSpan(double t) {
  const auto now = plant_.states();
  const double span_days = t - span_start_;
  if (!cycle_states_.empty() && span_days > 0) {
    result_.remaining_change = LargestRelativeChange(cycle_states_, now) / span_days;
    converged_ = result_.remaining_change < settings_.steady_tolerance;
  }
  cycle_states_.assign(now.begin(), now.end());
  span_start_ = t;
  cycles_in_span_ = 0;
  for (RunObserver* o : observers_) o->OnCycleEnd(t);
}

std::string Run::CompletionMessage(double t) const {
  std::ostringstream m;
  if (!steady()) {
    m << "completed " << t - t0_ << " d";
    if (settings_.controller_bias) {
      m << "; started from the steady state with the controller bias at its KLa "
        << *settings_.controller_bias << " 1/d (bumpless restart)";
    }
  } else if (converged_) {
    m << "cyclic steady state after " << t - t0_ << " d (largest relative change of a tank "
      << "mass per day over the last span of whole waste cycles " << result_.remaining_change
      << ")";
  } else {
    m << "no steady state within " << settings_.days << " d (largest relative change of a tank "
      << "mass per day over the last span of whole waste cycles " << result_.remaining_change
      << ", tolerance " << settings_.steady_tolerance << ")";
  }
  return m.str();
}

std::string Run::FailureMessage(const IntegratorError& e) {
  // The arrays hold CVODE's last trial: judge the volume at the last step.
  system_->EvaluateAt(last_time_, last_accepted_);
  std::ostringstream m;
  if (NearVMin()) {
    m << VMinMessage(e.time()) << " (" << e.what() << ")";
  } else {
    m << e.what();
  }
  if (!e.largest_errors().empty()) {
    m << "; largest errors in";
    for (const StateError& s : e.largest_errors()) {
      m << ' ' << StateName(s.index) << " (" << s.weighted_error << ")";
    }
  }
  return m.str();
}

void Run::Finish(bool complete) {
  // After a failure the arrays hold a trial evaluation: back to the last
  // accepted step, which is what the end of the run reports.
  if (!complete && !last_accepted_.empty()) system_->EvaluateAt(last_time_, last_accepted_);
  if (complete && sensitive()) {
    FinishSensitivities();
    system_->EvaluateAt(last_time_, last_accepted_);
  }
  result_.complete = complete;
  result_.end_day = last_time_;
  for (std::size_t k = 0; k < observers_started_; ++k) {
    // An observer that cannot finish its output (a full disk at the last
    // flush) fails the run; the others still finish theirs.
    try {
      observers_[k]->OnRunEnd(plant_.Snapshot(), complete);
    } catch (const std::exception& e) {
      if (result_.complete) result_.message.clear();
      result_.complete = false;
      result_.message += (result_.message.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  plant_.ComputeFinal();
  if (integrator_) result_.stats = integrator_->stats();
  EvaluationCounts& e = result_.evaluations;
  e.corrector = result_.stats.corrector_rhs_evals;
  e.jacobian = result_.stats.jacobian_rhs_evals;
  e.pattern = result_.stats.pattern_rhs_evals;
  e.accepted_steps = accepted_evaluations_;
  e.output_rows = row_evaluations_;
  e.total = system_ ? system_->evaluations() : 0;
  e.measurement = system_ ? system_->measurement_evaluations() : 0;
  e.other = e.total - e.corrector - e.jacobian - e.pattern - e.accepted_steps - e.output_rows;
  result_.final_states.assign(plant_.states().begin(), plant_.states().end());
  if (control_ && last_accepted_.size() > static_cast<std::size_t>(layout::kStateCount)) {
    const auto n = static_cast<std::ptrdiff_t>(layout::kStateCount);
    result_.final_control_states.assign(last_accepted_.begin() + n, last_accepted_.end());
    for (int k = 0; k < control_->state_count(); ++k) {
      result_.control_state_names.push_back(control_->StateName(k));
    }
    result_.protection_enabled = control_->protection_enabled();
    result_.protection = control_->Totals(result_.final_control_states);
  }
  result_.final_kla = plant_.alg_vars()[alg::AeratedTank_KLa];
  result_.converged = converged_;
}

ExperimentResult Run::Execute() {
  Prepare();
  bool complete = false;
  try {
    Start();
    const double t = Integrate();
    result_.message = CompletionMessage(t);
    complete = true;
  } catch (const IntegratorError& e) {
    result_.message = FailureMessage(e);
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const LoadError*>(&e) != nullptr) throw;
    result_.message = e.what();
  }
  Finish(complete);
  return result_;
}

}  // namespace

const char* ExperimentKey(ExperimentKind kind) { return KindLabel(kind); }

ExperimentResult RunExperiment(const ModelLibraryHandle& plant_library,
                               const ExperimentSettings& settings, Log& log,
                               std::span<RunObserver* const> observers) {
  Run run(plant_library, settings, log, observers);
  return run.Execute();
}

}  // namespace nerola::host
