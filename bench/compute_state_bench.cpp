// Cost of one plant ComputeState at the default operating point: the whole
// pass over the three tanks (39 temperature corrections), the flow network
// and the outlet blocks. The time advances between calls as in a run (the
// waste timer reads it).
//
// Instruction count per call: run this binary under
//   valgrind --tool=callgrind --toggle-collect='nerola::plant::ComputeState*'
// with --benchmark_repetitions=1 --benchmark_min_time=0, and divide the
// inclusive Ir of ComputeState by its call count (callgrind_annotate).
#include <benchmark/benchmark.h>

#include "plant/compute_state.h"
#include "tests/plant_state/plant_fixture.h"

namespace {

void BM_ComputeState(benchmark::State& state) {
  nerola::testing::Plant plant;
  plant.LoadDefault();
  double t = 0.0;
  for (auto _ : state) {
    plant.indep[0] = t;
    nerola::plant::ComputeState(&plant.instance);
    benchmark::DoNotOptimize(plant.derivatives.data());
    benchmark::ClobberMemory();
    t += 1e-4;
  }
}
BENCHMARK(BM_ComputeState)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
