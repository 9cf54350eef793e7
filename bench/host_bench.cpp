// Both default experiments on the default plant, without output files. The
// counters carry the integrator's statistics of the last iteration.
#include <benchmark/benchmark.h>

#include <sstream>

#include "host/app/experiment_settings.h"
#include "host/common/log.h"
#include "host/loading/plant_instance.h"
#include "host/simulation/experiment.h"

namespace nerola::host {
namespace {

// Indexed by the benchmark argument, so argument 1 selects "klu"; the ranges registered at the end
// must stay within this list.
const char* const kSolvers[] = {"dense", "klu"};

// A non-null `steady` supplies the start states and the controller bias; with null, both stay as
// SettingsFor set them.
ExperimentResult RunDefault(ExperimentKind kind, const char* solver,
                            const ExperimentResult* steady) {
  // Built once and then copied, so the solver chosen for one call does not carry over into the
  // next.
  static const Description base = DefaultDescription();
  Description d = base;
  d.solver.linear_solver = solver;
  static std::ostringstream quiet;
  Log log(quiet, true);
  // Constructed on every call, so its cost counts towards each timed iteration.
  const ModelLibraryHandle library(NEROLA_LIB_DIR, kPlantLibraryName, plant::kArrayCounts);
  ExperimentSettings settings = SettingsFor(kind, d, NEROLA_LIB_DIR);
  settings.output_interval = 0;  // no rows: the benchmark times the integration
  if (steady != nullptr) {
    settings.start_states = steady->final_states;
    settings.controller_bias = steady->final_kla;
  }
  return RunExperiment(library, settings, log, {});
}

void Report(benchmark::State& state, const ExperimentResult& r) {
  state.counters["steps"] = static_cast<double>(r.stats.steps);
  state.counters["rhs_evals"] = static_cast<double>(r.stats.rhs_evals);
  state.counters["jac_evals"] = static_cast<double>(r.stats.jac_evals);
  state.counters["integrator_s"] = r.stats.wall_seconds;
  state.counters["days"] = r.end_day - r.start_day;
  // An incomplete run is reported as an error with its message, not as a valid timing.
  if (!r.complete) state.SkipWithError(r.message.c_str());
}

void SteadyState(benchmark::State& state) {
  const char* solver = kSolvers[state.range(0)];
  state.SetLabel(solver);
  // Declared outside the loop so that the last iteration's result is still there for Report.
  ExperimentResult r;
  for (auto _ : state) r = RunDefault(ExperimentKind::kSteady, solver, nullptr);
  Report(state, r);
}

void Dynamic(benchmark::State& state) {
  const char* solver = kSolvers[state.range(0)];
  state.SetLabel(solver);
  // Runs before the timed loop, so the dynamic timings exclude it; every iteration starts from
  // this same result.
  const ExperimentResult steady = RunDefault(ExperimentKind::kSteady, solver, nullptr);
  ExperimentResult r;
  for (auto _ : state) r = RunDefault(ExperimentKind::kDynamic, solver, &steady);
  Report(state, r);
}

// Arguments 0 and 1 give one benchmark per solver.
BENCHMARK(SteadyState)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(Dynamic)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nerola::host
