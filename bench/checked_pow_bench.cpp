// Cost of the checked power function against the bare one on the arguments
// the temperature corrections use: theta^(T - T_ref) with theta 1.04..1.12 and
// T - T_ref around -5. The arguments come from a table that the loop walks,
// so the compiler cannot hoist the call out of it.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>

#include "frame/checked_math.h"

namespace {

constexpr std::size_t kArgumentCount = 1024;  // a power of two, for the index mask
constexpr double kThetaLow = 1.04;
constexpr double kThetaHigh = 1.12;
constexpr double kTemperatureOffsetLow = -7.0;  // K below the reference
constexpr double kTemperatureOffsetHigh = -3.0;

struct Arguments {
  std::array<double, kArgumentCount> theta;
  std::array<double, kArgumentCount> exponent;
};

const Arguments& RealisticArguments() {
  static const Arguments args = [] {
    Arguments a{};
    for (std::size_t i = 0; i < kArgumentCount; ++i) {
      // Two co-prime strides spread the pairs over both ranges.
      const double u = static_cast<double>((i * 37) % kArgumentCount) / kArgumentCount;
      const double v = static_cast<double>((i * 91) % kArgumentCount) / kArgumentCount;
      a.theta[i] = kThetaLow + (kThetaHigh - kThetaLow) * u;
      a.exponent[i] = kTemperatureOffsetLow + (kTemperatureOffsetHigh - kTemperatureOffsetLow) * v;
    }
    return a;
  }();
  return args;
}

template <double (*Pow)(double, double)>
void PowOverRealisticArguments(benchmark::State& state) {
  const Arguments& args = RealisticArguments();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pow(args.theta[i], args.exponent[i]));
    i = (i + 1) & (kArgumentCount - 1);
  }
}

double BarePow(double base, double exponent) { return std::pow(base, exponent); }

void BM_BarePow(benchmark::State& state) { PowOverRealisticArguments<BarePow>(state); }
void BM_CheckedPow(benchmark::State& state) {
  PowOverRealisticArguments<nerola::frame::CheckedPow>(state);
}

BENCHMARK(BM_BarePow);
BENCHMARK(BM_CheckedPow);

}  // namespace
