#include "host/experiment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "host/balance.h"
#include "host/calc_vars.h"
#include "host/csv_writer.h"
#include "host/plant_instance.h"
#include "host/plant_system.h"
#include "host/probe.h"

namespace nerola::host {
namespace {

namespace alg = layout::alg;
namespace params = layout::params;
namespace states = layout::states;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Both experiments run on their own time axis from day 0.
constexpr double kStartDay = 0.0;
// Without a waste cycle (both durations 0) the steady state is judged day by day.
constexpr double kFallbackCycleDays = 1.0;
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

// The energies the plant integrates, kWh: aeration and mixing of the three
// tanks, the permeate and sludge pumping, the two set-outlet pumps.
constexpr int kEnergySlots[] = {alg::AnaerobicTank_AerationEnergy, alg::AnaerobicTank_MixingEnergy,
                                alg::AnoxicTank_AerationEnergy,    alg::AnoxicTank_MixingEnergy,
                                alg::AeratedTank_AerationEnergy,   alg::AeratedTank_MixingEnergy,
                                alg::AeratedTank_PumpingEnergy,    alg::SludgeSplitter_Energy,
                                alg::AnoxicSplitter_Energy};

// Tank masses: the states the steady-state test compares cycle by cycle.
struct MassRange {
  int first;
  int count;
};
constexpr MassRange kTankMasses[] = {{states::AnaerobicTank_M_Water, kComponentCount},
                                     {states::AnoxicTank_M_Water, kComponentCount},
                                     {states::AeratedTank_M, kComponentCount}};

// Effluent figures averaged over a run: flow-weighted concentrations of the
// permeate, then time averages.
constexpr const char* kFlowWeighted[] = {"Permeate_1.COD",     "Permeate_1.TKN",
                                         "Permeate_1.C(S_NH)", "Permeate_1.C(S_NO)",
                                         "Permeate_1.TP",      "Permeate_1.TSS"};
constexpr const char* kTimeAveraged[] = {"Permeate_1.Q",
                                         "Municipality_1.Inflow(H2O)",
                                         "Waste_1.Q_Inflow",
                                         "AeratedTank.V",
                                         "AeratedTank.OverflowFlow",
                                         "AeratedTank.C(S_O)",
                                         "AeratedTank.KLa",
                                         "MLSS_Aerob",
                                         "MLSS_Anoxic",
                                         "MLSS_Anaerob",
                                         "totalSRT",
                                         "AnaerobicTank_HRTactual",
                                         "AnoxicTank_HRTactual",
                                         "AeratedTank_HRTactual",
                                         "AeratedTank_HRT"};

double LargestRelativeChange(std::span<const double> before, std::span<const double> after) {
  double largest = 0;
  for (const MassRange& r : kTankMasses) {
    for (int i = r.first; i < r.first + r.count; ++i) {
      const double scale = std::max({std::fabs(before[i]), std::fabs(after[i]), kMassFloor});
      largest = std::max(largest, std::fabs(after[i] - before[i]) / scale);
    }
  }
  return largest;
}

std::string StateName(int index) {
  const symbols::Symbol* s = symbols::At(layout::Array::States, index);
  return s != nullptr ? s->name : "States[" + std::to_string(index) + "]";
}

// The waste timer's schedule as the host follows it: stops at P + d1 and
// P + d1 + d2, with P the remembered cycle start.
struct TimerSchedule {
  double d1, d2;
  bool active() const { return d1 >= 0 && d2 >= 0 && d1 + d2 > 0; }
  // The first switching time after `t`.
  double NextSwitch(double remembered_start, double t) const {
    const double length = d1 + d2;
    double start = remembered_start;
    // Behind by more than a cycle (a start far in the past): walk forward.
    while (start + length <= t) start += length;
    if (d1 > 0 && start + d1 > t) return start + d1;
    return start + length;
  }
};

class Run {
 public:
  Run(ExperimentKind kind, const ModelLibraryHandle& library, const ExperimentInputs& in)
      : kind_(kind),
        in_(in),
        description_(*in.description),
        log_(*in.log),
        plant_(library, log_),
        averages_([this] { return permeate_flow_->Read(); }, [this] { return TotalEnergy(); }) {
    result_.kind = kind;
  }

  ExperimentResult Execute();

 private:
  void Prepare();
  void SetUpOutputs();
  void AcceptStep(double t, std::span<const double> y);
  void WriteRowsUpTo(double t, std::span<const double> y_at_t);
  void CheckVolume(double t);
  void EndOfCycle(double t);
  std::string VMinMessage(double t) const;
  double TotalEnergy() const;
  double WasteOutput(double t_minus) const;
  void Finish(bool complete);

  ExperimentKind kind_;
  const ExperimentInputs& in_;
  const Description& description_;
  Log& log_;
  PlantInstance plant_;
  std::unique_ptr<PlantSystem> system_;
  std::unique_ptr<Integrator> integrator_;
  std::unique_ptr<CalcVarSet> calc_vars_;
  std::vector<Probe> columns_;
  std::unique_ptr<CsvWriter> csv_;
  std::unique_ptr<Probe> permeate_flow_;
  Averages averages_;
  std::vector<AverageValue> last_cycle_averages_;
  double last_cycle_start_ = 0;
  MassBalance balance_;
  std::vector<RunObserver*> observers_;
  ExperimentResult result_;

  double t0_ = 0, t_end_ = 0;
  long next_row_ = 0;
  double last_time_ = 0;
  std::vector<double> row_state_;
  std::vector<double> last_accepted_;  // the state of the last accepted step
  std::vector<double> cycle_states_;
  double remembered_start_ = 0;
  int switching_steps_ = 0;
  bool warned_vmin_ = false;
  bool converged_ = false;
};

const char* KindLabel(ExperimentKind kind) {
  return kind == ExperimentKind::kSteady ? "steady" : "dynamic";
}

double Run::TotalEnergy() const {
  double sum = 0;
  const auto a = plant_.alg_vars();
  for (int slot : kEnergySlots) sum += a[slot];
  return sum;
}

void Run::Prepare() {
  const bool steady = kind_ == ExperimentKind::kSteady;
  plant_.Load(description_);
  t0_ = kStartDay;
  if (!steady && in_.start_states) {
    std::copy(in_.start_states->begin(), in_.start_states->end(), plant_.states().begin());
  }
  // ComputeInitial zeroes the controller's integral: with the bias at the
  // steady-state KLa the restart from the steady state is bumpless (the
  // result's message says so).
  if (!steady && in_.controller_bias) {
    plant_.Slot(layout::Array::AlgVars, alg::OxygenController_Bias) = *in_.controller_bias;
  }
  // A waste cycle starts with the run.
  plant_.Slot(layout::Array::AlgVars, alg::WasteTimer_CycleStart) = t0_;
  t_end_ = t0_ + in_.days;

  const TimeSeries* series = (!steady && description_.series) ? &*description_.series : nullptr;
  system_ = std::make_unique<PlantSystem>(plant_, series);
  system_->ApplyInputs(t0_);
  plant_.set_time(t0_);
  plant_.ComputeInitial();

  // The experiment's own plug-ins, those the outputs and averages name, and
  // whatever they read.
  std::vector<std::string> wanted = description_.output.variables;
  for (const char* name : kTimeAveraged) wanted.emplace_back(name);
  const std::string_view experiment = steady ? kSteadyExperimentName : kDynamicExperimentName;
  calc_vars_ = std::make_unique<CalcVarSet>(in_.lib_dir, experiment, wanted, plant_);
  SetUpOutputs();
}

void Run::SetUpOutputs() {
  columns_ = ResolveProbes(description_.output.variables, plant_, *calc_vars_);
  permeate_flow_ = std::make_unique<Probe>(Probe::Resolve("Permeate_1.Q", plant_, *calc_vars_));
  for (const char* name : kFlowWeighted) {
    Probe probe = Probe::Resolve(name, plant_, *calc_vars_);
    averages_.Add(name, probe.unit(), Averages::Kind::kFlowWeighted,
                  [probe] { return probe.Read(); });
  }
  // Total nitrogen of the effluent: TKN plus nitrate.
  Probe tkn = Probe::Resolve("Permeate_1.TKN", plant_, *calc_vars_);
  Probe nitrate = Probe::Resolve("Permeate_1.C(S_NO)", plant_, *calc_vars_);
  averages_.Add("Permeate_1.TN", tkn.unit(), Averages::Kind::kFlowWeighted,
                [tkn, nitrate] { return tkn.Read() + nitrate.Read(); });
  for (const char* name : kTimeAveraged) {
    Probe probe = Probe::Resolve(name, plant_, *calc_vars_);
    averages_.Add(name, probe.unit(), Averages::Kind::kTime, [probe] { return probe.Read(); });
  }
  if (!in_.csv_file.empty()) csv_ = std::make_unique<CsvWriter>(in_.csv_file, columns_);
  observers_.push_back(&balance_);
  for (RunObserver* o : in_.extra_observers) observers_.push_back(o);
}

// Output rows at t0 + k * interval inside (last_time_, t]: the state is
// interpolated, then ComputeState at that time (never ComputeOutput).
void Run::WriteRowsUpTo(double t, std::span<const double> y_at_t) {
  const double interval = description_.output.interval;
  if (!csv_ || !(interval > 0)) return;
  while (true) {
    const double row_time = t0_ + static_cast<double>(next_row_) * interval;
    if (row_time > t + kSameTime) break;
    if (std::fabs(row_time - t) <= kSameTime) {
      system_->EvaluateAt(t, y_at_t);
    } else {
      integrator_->Interpolate(row_time, row_state_);
      system_->EvaluateAt(row_time, row_state_);
    }
    calc_vars_->Evaluate();
    csv_->WriteRow(row_time);
    ++next_row_;
  }
}

void Run::AcceptStep(double t, std::span<const double> y) {
  // Rows first: they are evaluated with the cycle start that held during the
  // step, before ComputeOutput moves it.
  WriteRowsUpTo(t, y);
  system_->EvaluateAt(t, y);
  plant_.ComputeOutput();
  calc_vars_->Evaluate();
  const PlantSnapshot snapshot = plant_.Snapshot();
  for (RunObserver* o : observers_) o->OnAcceptedStep(snapshot);
  averages_.Advance(t);
  last_time_ = t;
  last_accepted_.assign(y.begin(), y.end());
  if (in_.progress != nullptr) in_.progress->Update(t);
  CheckVolume(t);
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
  const double volume = plant_.alg_vars()[alg::AeratedTank_V];
  const double v_min = plant_.Slot(layout::Array::Params, params::AeratedTank_V_Min);
  const bool near = volume <= v_min * (1.0 + kNearVMinBand);
  const bool switching = system_->TakeOutflowSwitches() > 0;
  if (!near) {
    switching_steps_ = 0;
    return;
  }
  if (!switching) return;
  if (!warned_vmin_) {
    warned_vmin_ = true;
    std::ostringstream m;
    m << KindLabel(kind_) << ": the aerated tank's volume reached V_Min at t = " << t << " d";
    log_.Warning(m.str());
  }
  if (++switching_steps_ >= kSwitchingStepsNearVMin) throw std::runtime_error(VMinMessage(t));
}

void Run::EndOfCycle(double t) {
  const auto now = plant_.states();
  if (!cycle_states_.empty()) {
    result_.remaining_change = LargestRelativeChange(cycle_states_, now);
    converged_ = result_.remaining_change < description_.steady.tolerance;
  }
  cycle_states_.assign(now.begin(), now.end());
  last_cycle_averages_ = averages_.Results();
  last_cycle_start_ = t - averages_.duration();
  averages_.Begin(t);
}

// The timer output that the segment ending at `t` saw.
double Run::WasteOutput(double t_minus) const {
  const auto a = plant_.alg_vars();
  const double length = a[alg::WasteTimer_Duration1] + a[alg::WasteTimer_Duration2];
  double start = remembered_start_;
  if (t_minus - start >= length) start += length;
  return (t_minus - start >= a[alg::WasteTimer_Duration1]) ? a[alg::WasteTimer_Output2]
                                                           : a[alg::WasteTimer_Output1];
}

void Run::Finish(bool complete) {
  // After a failure the arrays hold a trial evaluation: back to the last
  // accepted step, which is what the end of the run reports.
  if (!complete && !last_accepted_.empty()) system_->EvaluateAt(last_time_, last_accepted_);
  result_.complete = complete;
  result_.end_day = last_time_;
  for (RunObserver* o : observers_) o->OnRunEnd(plant_.Snapshot(), complete);
  if (csv_) csv_->Flush();
  plant_.ComputeFinal();
  if (integrator_) result_.stats = integrator_->stats();
  result_.final_states.assign(plant_.states().begin(), plant_.states().end());
  result_.final_kla = plant_.alg_vars()[alg::AeratedTank_KLa];
  result_.balances = balance_.ToJson();
  std::ostringstream balances;
  balance_.Print(balances);
  result_.balance_text = balances.str();
  if (kind_ == ExperimentKind::kSteady && !last_cycle_averages_.empty()) {
    result_.averages = last_cycle_averages_;
    result_.averaging_start_day = last_cycle_start_;
  } else {
    result_.averages = averages_.Results();
    result_.averaging_start_day = t0_;
  }
  result_.converged = converged_;
}

ExperimentResult Run::Execute() {
  const bool steady = kind_ == ExperimentKind::kSteady;
  Prepare();
  result_.start_day = t0_;
  last_time_ = t0_;

  // The state at the start: ComputeState, then ComputeOutput, as after a step.
  const std::vector<double> y0(plant_.states().begin(), plant_.states().end());
  row_state_.resize(y0.size());
  system_->EvaluateAt(t0_, y0);
  plant_.ComputeOutput();
  calc_vars_->Evaluate();
  for (RunObserver* o : observers_) o->OnRunStart(KindLabel(kind_), plant_.Snapshot());
  averages_.Begin(t0_);
  if (steady) cycle_states_.assign(y0.begin(), y0.end());
  last_accepted_ = y0;
  WriteRowsUpTo(t0_, y0);
  system_->EvaluateAt(t0_, y0);

  if (in_.progress != nullptr) in_.progress->Start(KindLabel(kind_), t0_, t_end_);
  integrator_ = std::make_unique<Integrator>(*system_, t0_, y0, description_.solver);
  try {
    double t = t0_;
    double next_fallback_check = t0_ + kFallbackCycleDays;
    while (t < t_end_ && !converged_) {
      const auto a = plant_.alg_vars();
      const TimerSchedule timer{a[alg::WasteTimer_Duration1], a[alg::WasteTimer_Duration2]};
      remembered_start_ = plant_.remembered_cycle_start();
      double segment_end = timer.active() ? timer.NextSwitch(remembered_start_, t) : t_end_;
      const bool is_switch = segment_end < t_end_;
      segment_end = std::min(segment_end, t_end_);
      if (steady && !timer.active()) {
        segment_end = std::min(next_fallback_check, t_end_);
      }
      system_->LimitToSegmentEnd(segment_end);
      integrator_->SetStopTime(segment_end);
      while (t < segment_end) {
        t = integrator_->Step();
        AcceptStep(t, integrator_->state());
      }
      if (steady) {
        // A completed waste cycle shows as the remembered start moving on.
        const bool cycle_done = timer.active()
                                    ? plant_.remembered_cycle_start() != remembered_start_
                                    : t >= next_fallback_check;
        if (cycle_done) {
          EndOfCycle(t);
          next_fallback_check = t + kFallbackCycleDays;
        }
      }
      // The right-hand side jumps where the timer output changes: restart.
      if (is_switch && t < t_end_) {
        const double before = WasteOutput(std::nextafter(t, -kInfinity));
        const double after = plant_.alg_vars()[alg::WasteTimer_Output];
        if (before != after) integrator_->Reinitialize(t, integrator_->state());
      }
    }
    if (steady) {
      std::ostringstream m;
      if (converged_) {
        m << "cyclic steady state after " << t - t0_ << " d (largest relative change of a tank "
          << "mass over the last waste cycle " << result_.remaining_change << ")";
      } else {
        m << "no steady state within " << in_.days << " d (largest relative change of a tank "
          << "mass over the last waste cycle " << result_.remaining_change << ", tolerance "
          << description_.steady.tolerance << ")";
      }
      result_.message = m.str();
    } else {
      std::ostringstream m;
      m << "completed " << t - t0_ << " d";
      if (in_.controller_bias) {
        m << "; started from the steady state with the controller bias at its KLa "
          << *in_.controller_bias << " 1/d (bumpless restart)";
      }
      result_.message = m.str();
    }
    if (in_.progress != nullptr) in_.progress->Finish();
    Finish(true);
  } catch (const IntegratorError& e) {
    if (in_.progress != nullptr) in_.progress->Finish();
    // The arrays hold CVODE's last trial: judge the volume at the last step.
    system_->EvaluateAt(last_time_, last_accepted_);
    std::ostringstream m;
    const double volume = plant_.alg_vars()[alg::AeratedTank_V];
    const double v_min = plant_.Slot(layout::Array::Params, params::AeratedTank_V_Min);
    if (volume <= v_min * (1.0 + kNearVMinBand)) {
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
    result_.message = m.str();
    Finish(false);
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const LoadError*>(&e) != nullptr) throw;
    if (in_.progress != nullptr) in_.progress->Finish();
    result_.message = e.what();
    Finish(false);
  }
  return result_;
}

}  // namespace

const char* ExperimentKey(ExperimentKind kind) { return KindLabel(kind); }

ExperimentResult RunExperiment(ExperimentKind kind, const ModelLibraryHandle& plant_library,
                               const ExperimentInputs& inputs) {
  Run run(kind, plant_library, inputs);
  return run.Execute();
}

}  // namespace nerola::host
