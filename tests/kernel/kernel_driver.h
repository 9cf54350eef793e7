// What the stand-in kernel does with the libraries, shared by its tests: the
// getter it lends a calculated variable, the default plant filled into a
// record as the kernel fills it from its own description, and the answer
// file of hexadecimal doubles.
#ifndef NEROLA_TESTS_KERNEL_KERNEL_DRIVER_H
#define NEROLA_TESTS_KERNEL_KERNEL_DRIVER_H

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "calcvar/calcvar_instance.h"
#include "frame/model_instance.h"
#include "plant/symbols.h"
#include "plant/units.h"
#include "tests/plant_state/default_plant.h"

namespace nerola::testing {

using CreateModel = ModelInstance* (*)();
using CreateCalcVar = CalcVarInstance* (*)();

inline double* ArrayOf(ModelInstance& r, layout::Array array) {
  switch (array) {
    case layout::Array::Params:
      return r.Params;
    case layout::Array::States:
      return r.States;
    case layout::Array::AlgVars:
      return r.AlgVars;
    case layout::Array::PrevVars:
      return r.PrevVars;
  }
  return nullptr;
}

// The kernel's getter: a path such as ".AeratedTank.C(X_TSS)" names a slot of
// the plant record that is the context.
inline double GetPlantValue(void* context, const char16_t* path) {
  std::string name;
  for (const char16_t* c = path; *c != 0; ++c) name += static_cast<char>(*c);
  if (!name.empty() && name.front() == '.') name.erase(0, 1);
  const symbols::Symbol* s = symbols::Find(name);
  if (s == nullptr) {
    ADD_FAILURE() << "the getter was asked for '" << name << "'";
    return 0;
  }
  return ArrayOf(*static_cast<ModelInstance*>(context), s->array)[s->index];
}

// The default plant in the record, as the kernel fills it from its
// description: parameters, kernel inputs, tank masses and lag flows.
inline void FillDefaultPlant(ModelInstance& r) {
  const DefaultPlant& d = Default();
  for (const SlotValue& v : d.params) r.Params[v.slot] = v.value;
  for (const SlotValue& v : d.kernel_inputs) r.AlgVars[v.slot] = v.value;
  for (size_t t = 0; t < std::size(plant::units::kTanks); ++t) {
    const int base = plant::units::kTanks[t].contents.mass;
    r.States[base] = d.tanks[t].volume / kWaterSpecificVolume;
    for (int k = 1; k < kComponentCount; ++k) {
      r.States[base + k] = d.tanks[t].conc[k - 1] * d.tanks[t].volume;
    }
  }
  for (size_t l = 0; l < std::size(plant::units::kLags); ++l) {
    const int base = plant::units::kLags[l].state;
    r.States[base] = d.lags[l].flow / kWaterSpecificVolume;
    for (int k = 1; k < kComponentCount; ++k) {
      r.States[base + k] = d.lags[l].conc[k - 1] * d.lags[l].flow;
    }
  }
  r.IndepVars[0] = 0.0;
}

inline std::string Hex(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::hex).ptr;
  return std::string(text, end);
}

// What one evaluation of the default plant gives: the derivatives and the
// algebraic variables after ComputeInitial and ComputeState at t = 0, and the
// calculated variable of the answer, in the answer file's order and keys.
struct KernelResult {
  std::vector<std::pair<std::string, double>> entries;
};

// The answer's calculated variable (read from the plant's slots only).
inline constexpr char kAnswerCalcVarStem[] = "Nerola3.Dynamic.CalcVar.MLSS_Aerob";
inline constexpr char kAnswerCalcVarKey[] = "MLSS_Aerob";

// Calls an entry point: `call(function, argument)` returns its result (0 for
// the calculated variable's compute function).
struct DirectCall {
  template <typename Result, typename Argument>
  int32_t operator()(Result (*function)(Argument*), Argument* argument) const {
    if constexpr (std::is_void_v<Result>) {
      function(argument);
      return 0;
    } else {
      return function(argument);
    }
  }
};

// Fills `record` with the default plant, calls its four entry points in the
// binding order and the calculated variable between ComputeState and
// ComputeOutput, as the kernel does, each through `call`.
template <typename Call = DirectCall>
KernelResult EvaluateDefaultPlant(ModelInstance& record, CalcVarInstance& variable,
                                  Call&& call = {}) {
  FillDefaultPlant(record);
  EXPECT_EQ(call(record.ComputeInitial, &record), 0);
  EXPECT_EQ(call(record.ComputeState, &record), 0);
  KernelResult result;
  for (int i = 0; i < record.NDerivatives; ++i) {
    result.entries.emplace_back(std::to_string(i), record.Derivatives[i]);
  }
  for (int i = 0; i < record.NAlgVars; ++i) {
    result.entries.emplace_back("alg." + std::to_string(i), record.AlgVars[i]);
  }
  variable.HostContext = &record;
  variable.HostGetValue = &GetPlantValue;
  call(variable.Compute, &variable);
  result.entries.emplace_back(kAnswerCalcVarKey, variable.Value);
  EXPECT_EQ(call(record.ComputeOutput, &record), 0);
  EXPECT_EQ(call(record.ComputeFinal, &record), 0);
  return result;
}

// The name of an answer key for messages: "d/dt <state>", "<alg symbol>".
inline std::string DescribeAnswerKey(const std::string& key) {
  if (key.rfind("alg.", 0) == 0) {
    return symbols::NameAt(layout::Array::AlgVars, std::stoi(key.substr(4)));
  }
  if (!key.empty() && key.front() >= '0' && key.front() <= '9') {
    return "d/dt " + symbols::NameAt(layout::Array::States, std::stoi(key));
  }
  return key;
}

// Every line "<key> <hexadecimal double>"; lines starting with '#' are comments.
inline std::vector<std::pair<std::string, double>> ReadAnswer(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::pair<std::string, double>> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string key, text;
    if (!(fields >> key >> text)) continue;
    double v = 0;
    const bool negative = !text.empty() && text.front() == '-';
    const char* first = text.data() + (negative ? 1 : 0);
    std::from_chars(first, text.data() + text.size(), v, std::chars_format::hex);
    entries.emplace_back(key, negative ? -v : v);
  }
  return entries;
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_KERNEL_KERNEL_DRIVER_H
