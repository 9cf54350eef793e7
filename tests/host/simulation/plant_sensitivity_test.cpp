// Forward sensitivities of the default plant against central differences of
// whole runs: a short run from the description's initial state, with the
// integrator at a tight tolerance so the differences are good to better than
// the agreement asked. Measured states (the aerated tank's ammonium, nitrate
// and nitrifiers) come straight from the sensitivities; a computed quantity
// (the permeate's ammonium concentration) from a directional difference of
// the plant's evaluation along them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/log.h"
#include "host/description/description.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"
#include "host/simulation/forward_sensitivities.h"
#include "host/simulation/integrator.h"
#include "host/simulation/parameter_shifts.h"
#include "host/simulation/plant_system.h"
#include "host/simulation/tolerances.h"
#include "plant/symbols.h"

namespace nerola::host {
namespace {

constexpr double kDays = 0.5;
constexpr double kRelativeTolerance = 1e-9;
constexpr double kConcentrationFloor = 1e-8;  // g/m3
constexpr double kAbsoluteTolerance = 1e-10;
// The central differences' relative step: their truncation error (h^2) and
// the runs' tolerance divided by h both stay near 1e-6 of a sensitivity.
constexpr double kDifferenceStep = 1e-3;
constexpr double kDirectionalStep = 1e-4;
// Sensitivity and difference agree to this fraction of the difference.
constexpr double kAgreement = 1e-4;

constexpr const char* kParameters[] = {"mu_AUT", "K_NH4_AUT", "eta_NO3_H", "Y_H"};
constexpr const char* kMeasuredStates[] = {"AeratedTank.M(S_NH)", "AeratedTank.M(S_NO)",
                                           "AeratedTank.M(X_AUT)"};
constexpr const char* kComputed = "Permeate_1.C(S_NH)";

std::filesystem::path LibraryDir() {
  const char* dir = std::getenv("NEROLA_LIB_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path();
}

const symbols::Symbol& SymbolOf(const char* name) {
  const symbols::Symbol* s = symbols::Find(name);
  if (s == nullptr) throw std::runtime_error(std::string("no symbol ") + name);
  return *s;
}

Description ShortRun() {
  Description d = DefaultDescription();
  d.solver.relative_tolerance = kRelativeTolerance;
  d.solver.concentration_floor = kConcentrationFloor;
  d.solver.component_floors.fill(std::numeric_limits<double>::quiet_NaN());
  d.solver.absolute_tolerance = kAbsoluteTolerance;
  return d;
}

void SetParameter(Description& d, const symbols::Symbol& symbol, double value) {
  for (SlotValue& v : d.params) {
    if (v.symbol == &symbol) {
      v.value = value;
      return;
    }
  }
  d.params.push_back(SlotValue{&symbol, value, {}});
}

struct RunEnd {
  std::vector<double> states;
  double computed = 0;  // kComputed at the end
  std::vector<std::vector<double>> sensitivities;
  std::vector<double> computed_sensitivities;
};

// The run the program makes, reduced: ComputeState and ComputeOutput after
// every accepted step, no output rows.
RunEnd RunShort(const Description& d, bool with_sensitivities) {
  std::ostringstream log_text;
  Log log(log_text);
  const ModelLibraryHandle library(LibraryDir(), kPlantLibraryName, plant::kArrayCounts);
  PlantInstance plant(library, log);
  plant.set_time(kRunStartDay);
  std::vector<const symbols::Symbol*> parameters;
  for (const char* name : kParameters) parameters.push_back(&SymbolOf(name));
  ParameterSlots slots = DeriveParameterSlots(plant, d, parameters);
  const std::vector<std::vector<double>> start = slots.initial_states;
  PlantSystem rhs(plant, nullptr);
  ParameterShiftedSystem system(rhs, std::move(slots));
  const std::vector<double> y0(plant.states().begin(), plant.states().end());
  rhs.EvaluateAt(kRunStartDay, y0);
  plant.ComputeOutput();
  const std::vector<double> atol = AbsoluteTolerances(y0, d.solver);
  Integrator integrator(system, kRunStartDay, y0, atol, ContentStates(y0.size()), d.solver);
  std::vector<double> scales;
  for (double p : system.base_values()) scales.push_back(std::fabs(p));
  std::unique_ptr<ForwardSensitivities> sensitivities;
  if (with_sensitivities)
    sensitivities = std::make_unique<ForwardSensitivities>(integrator, system, scales, start);
  const double end = kRunStartDay + kDays;
  integrator.SetStopTime(end);
  for (double t = kRunStartDay; t < end;) {
    t = integrator.Step();
    rhs.EvaluateAt(t, integrator.state());
    plant.ComputeOutput();
  }
  RunEnd out;
  out.states.assign(integrator.state().begin(), integrator.state().end());
  const symbols::Symbol& computed = SymbolOf(kComputed);
  rhs.EvaluateAt(end, out.states);
  out.computed = plant.Value(computed);
  if (!with_sensitivities) return out;
  for (int j = 0; j < sensitivities->count(); ++j) {
    const std::span<const double> s = sensitivities->at(j);
    out.sensitivities.emplace_back(s.begin(), s.end());
    out.computed_sensitivities.push_back(system.DirectionalDerivative(
        j, end, out.states, out.sensitivities.back(), kDirectionalStep,
        [&](double t, std::span<const double> y) { rhs.EvaluateAt(t, y); },
        [&] { return plant.Value(computed); }));
  }
  return out;
}

TEST(PlantSensitivities, AgreeWithCentralDifferencesOfWholeRuns) {
  const Description base = ShortRun();
  const RunEnd run = RunShort(base, true);
  for (size_t j = 0; j < std::size(kParameters); ++j) {
    const symbols::Symbol& parameter = SymbolOf(kParameters[j]);
    double value = 0;
    for (const SlotValue& v : base.params) {
      if (v.symbol == &parameter) value = v.value;
    }
    ASSERT_NE(value, 0) << kParameters[j];
    const double h = kDifferenceStep * std::fabs(value);
    Description up = base, down = base;
    SetParameter(up, parameter, value + h);
    SetParameter(down, parameter, value - h);
    const RunEnd high = RunShort(up, false), low = RunShort(down, false);
    for (const char* name : kMeasuredStates) {
      const auto i = static_cast<size_t>(SymbolOf(name).index);
      const double difference = (high.states[i] - low.states[i]) / (2 * h);
      EXPECT_NEAR(run.sensitivities[j][i], difference, kAgreement * std::fabs(difference))
          << "d " << name << " / d " << kParameters[j];
    }
    const double difference = (high.computed - low.computed) / (2 * h);
    EXPECT_NEAR(run.computed_sensitivities[j], difference, kAgreement * std::fabs(difference))
        << "d " << kComputed << " / d " << kParameters[j];
  }
}

}  // namespace
}  // namespace nerola::host
