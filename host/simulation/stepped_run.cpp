#include "host/simulation/stepped_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "host/common/number_format.h"
#include "host/common/source_position.h"
#include "host/simulation/calc_vars.h"
#include "host/simulation/plant_system.h"
#include "host/simulation/probe.h"
#include "host/simulation/tolerances.h"
#include "plant/waste_timer_rule.h"

namespace nerola::host {
namespace {

namespace alg = layout::alg;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Two times closer than this (d) are the same time.
constexpr double kSameTime = 1e-12;

// The plant's right-hand side with its series, which may lose columns as
// the caller holds their inputs: rebuilt then, the integrator keeping it.
class HeldInputsSystem : public OdeSystem {
 public:
  HeldInputsSystem(PlantInstance& plant, const TimeSeries* series)
      : plant_(plant), series_(series ? std::optional<TimeSeries>(*series) : std::nullopt) {
    Rebuild();
  }

  bool Evaluate(double t, std::span<const double> y, std::span<double> ydot) override {
    return inner_->Evaluate(t, y, ydot);
  }
  PlantSystem& plant_system() { return *inner_; }

  // The series no longer drives `symbol`.
  void Release(const symbols::Symbol& symbol) {
    if (!series_) return;
    const auto it = std::find(series_->columns.begin(), series_->columns.end(), &symbol);
    if (it == series_->columns.end()) return;
    const auto column = it - series_->columns.begin();
    series_->columns.erase(it);
    series_->values.erase(series_->values.begin() + column);
    Rebuild();
  }

 private:
  void Rebuild() {
    const bool any = series_ && !series_->columns.empty();
    inner_ = std::make_unique<PlantSystem>(plant_, any ? &*series_ : nullptr);
  }

  PlantInstance& plant_;
  std::optional<TimeSeries> series_;
  std::unique_ptr<PlantSystem> inner_;
};

}  // namespace

struct SteppedRun::Impl {
  Impl(const ModelLibraryHandle& library, const ExperimentSettings& s, Log& log)
      : settings(s), plant(library, log) {}

  const ExperimentSettings settings;
  PlantInstance plant;
  std::unique_ptr<HeldInputsSystem> system;
  std::unique_ptr<Integrator> integrator;
  std::unique_ptr<CalcVarSet> calc_vars;
  std::vector<Probe> probes;
  std::vector<double> atol;
  std::vector<std::uint8_t> contents;
  std::vector<double> row_state;
  long next_row = 0;
  double remembered_start = 0;

  PlantSystem& rhs() { return system->plant_system(); }

  // The state to restart from: a content below zero within its tolerance
  // (which the integrator allows in a step) at zero, as the integrator's
  // constraint requires of a starting state.
  std::vector<double> RestartState() const {
    std::vector<double> y(integrator->state().begin(), integrator->state().end());
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (contents[i] != 0 && y[i] < 0) y[i] = 0;
    }
    return y;
  }
};

SteppedRun::SteppedRun(const ModelLibraryHandle& library, const ExperimentSettings& settings,
                       Log& log)
    : impl_(std::make_unique<Impl>(library, settings, log)) {
  Impl& r = *impl_;
  r.plant.Load(*settings.plant);
  time_ = kRunStartDay;
  if (settings.start_states) {
    std::copy(settings.start_states->begin(), settings.start_states->end(),
              r.plant.states().begin());
  }
  // As in the Dynamic experiment: ComputeInitial zeroes the controller's
  // integral, so with the bias at the steady KLa the start is bumpless.
  if (settings.controller_bias) {
    r.plant.Slot(layout::Array::AlgVars, alg::OxygenController_Bias) = *settings.controller_bias;
  }
  r.system = std::make_unique<HeldInputsSystem>(r.plant, settings.series);
  r.rhs().ApplyInputs(time_);
  r.plant.set_time(time_);
  r.plant.ComputeInitial();
  r.calc_vars = std::make_unique<CalcVarSet>(settings.lib_dir, kDynamicExperimentName,
                                             settings.variables, r.plant);
  r.probes = ResolveProbes(settings.variables, r.plant, *r.calc_vars);
  for (const Probe& p : r.probes) {
    rows_.names.push_back(p.name());
    rows_.units.push_back(p.unit());
  }
  const std::vector<double> y0(r.plant.states().begin(), r.plant.states().end());
  r.row_state.resize(y0.size());
  // The start as the Dynamic experiment makes it: ComputeOutput after the
  // first evaluation, the first row from an evaluation after that, and the
  // integrator from one more.
  r.rhs().EvaluateAt(time_, y0);
  r.plant.ComputeOutput();
  r.calc_vars->Evaluate();
  if (settings.output_interval > 0) {
    r.rhs().EvaluateAt(time_, y0);
    r.calc_vars->Evaluate();
    rows_.times.push_back(time_);
    for (const Probe& p : r.probes) rows_.values.push_back(p.Read());
    r.next_row = 1;
  }
  r.rhs().EvaluateAt(time_, y0);
  r.atol = AbsoluteTolerances(y0, settings.solver);
  r.contents = ContentStates(y0.size());
  r.integrator =
      std::make_unique<Integrator>(*r.system, time_, y0, r.atol, r.contents, settings.solver);
}

SteppedRun::~SteppedRun() = default;

void SteppedRun::RunUntil(double t) {
  Impl& r = *impl_;
  if (!(t >= time_ - kSameTime)) {
    throw std::runtime_error("cannot run back to t = " + FormatRoundTrip(t) + " d: the run is at " +
                             FormatRoundTrip(time_) + " d");
  }
  const double interval = r.settings.output_interval;
  while (time_ < t - kSameTime) {
    // The next stretch without a jump: up to the waste timer's next switch.
    const auto a = r.plant.alg_vars();
    const double d1 = a[alg::WasteTimer_Duration1], d2 = a[alg::WasteTimer_Duration2];
    r.remembered_start = r.plant.remembered_cycle_start();
    double end = t;
    bool at_switch = false;
    if (plant::waste_timer::HasCycle(d1, d2)) {
      const double next = plant::waste_timer::NextSwitch(r.remembered_start, time_, d1, d2);
      at_switch = next < t;
      end = std::min(next, t);
    }
    r.rhs().LimitToSegmentEnd(end);
    r.integrator->SetStopTime(end);
    while (time_ < end) {
      const double step = r.integrator->Step();
      const std::span<const double> y = r.integrator->state();
      // Rows inside the step, from the interpolated state.
      while (interval > 0) {
        const double row_time = kRunStartDay + static_cast<double>(r.next_row) * interval;
        if (row_time > step + kSameTime) break;
        if (std::fabs(row_time - step) <= kSameTime) {
          r.rhs().EvaluateAt(step, y);
        } else {
          r.integrator->Interpolate(row_time, r.row_state);
          r.rhs().EvaluateAt(row_time, r.row_state);
        }
        r.calc_vars->Evaluate();
        rows_.times.push_back(row_time);
        for (const Probe& p : r.probes) rows_.values.push_back(p.Read());
        ++r.next_row;
      }
      r.rhs().EvaluateAt(step, y);
      r.plant.ComputeOutput();
      r.calc_vars->Evaluate();
      time_ = step;
      for (std::size_t i = 0; i < y.size(); ++i) {
        if (r.contents[i] != 0 && y[i] < -r.atol[i]) {
          std::ostringstream m;
          m << "at t = " << step << " d " << symbols::NameAt(layout::Array::States, int(i)) << " = "
            << y[i] << " is negative (below its tolerance " << r.atol[i]
            << "): the plant has left the physical states";
          throw std::runtime_error(m.str());
        }
      }
    }
    if (at_switch) {
      // The right-hand side jumps where the timer's output changes.
      const auto now = r.plant.alg_vars();
      const double before =
          plant::waste_timer::Output(std::nextafter(time_, -kInfinity), r.remembered_start,
                                     now[alg::WasteTimer_Duration1], now[alg::WasteTimer_Duration2],
                                     now[alg::WasteTimer_Output1], now[alg::WasteTimer_Output2]);
      if (before != now[alg::WasteTimer_Output])
        r.integrator->Reinitialize(time_, r.RestartState());
    }
  }
}

double SteppedRun::Read(const std::string& name) const {
  return Probe::Resolve(name, impl_->plant, *impl_->calc_vars).Read();
}

void SteppedRun::Hold(const std::string& name, double value) {
  Impl& r = *impl_;
  const symbols::Symbol* s = symbols::Find(name);
  if (s == nullptr || !symbols::IsKernelFilled(s->array, s->filler)) {
    throw DescriptionError("'" + name + "' is no kernel input that may change during a run");
  }
  if (!std::isfinite(value) || (s->rule != nullptr && !s->rule->range.Contains(value))) {
    throw DescriptionError("'" + name + "' = " + FormatRoundTrip(value) + ": must be " +
                           (s->rule != nullptr ? symbols::RangeText(s->rule->range) : "finite") +
                           " " + std::string(s->unit_of_measure));
  }
  r.system->Release(*s);
  r.plant.Slot(s->array, s->index) = value;
  const std::vector<double> y = r.RestartState();
  // The arrays at the present time with the new value, then the restart.
  r.rhs().EvaluateAt(time_, y);
  r.plant.ComputeOutput();
  r.calc_vars->Evaluate();
  r.integrator->Reinitialize(time_, y);
}

IntegratorStats SteppedRun::stats() const { return impl_->integrator->stats(); }

}  // namespace nerola::host
