// A stand-in for the simulation kernel: what the kernel does with the plant
// library on its own platform, done here on every build (under wine for the
// Windows DLLs). It opens the library, creates a record, checks it, fills it
// with the default plant, calls the four entry points in the binding order
// and compares the 111 derivatives, and one calculated variable read through
// a getter, with one committed answer to the last bit. The x86-64 build
// wrote the answer; the Windows build must give the same bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calcvar/calcvar_instance.h"
#include "frame/model_instance.h"
#include "plant/symbols.h"
#include "plant/units.h"
#include "tests/plant_state/default_plant.h"
#include "tests/support/built_library.h"

namespace nerola::testing {
namespace {

// The answer's calculated variable (read from the plant's slots only).
constexpr char kCalcVarStem[] = "Nerola3.Dynamic.CalcVar.MLSS_Aerob";
constexpr char kCalcVarKey[] = "MLSS_Aerob";

// What the kernel's own description of the plant says of its record, not
// taken from our tables: its size on the kernel's 32-bit platform and the
// array counts.
constexpr size_t kRecordBytes32 = 244;
constexpr int32_t kParams = 1861, kIndepVars = 1, kAlgVars = 1279, kStates = 111, kPrevVars = 1;

using CreateModel = ModelInstance* (*)();
using CreateCalcVar = CalcVarInstance* (*)();

double* ArrayOf(ModelInstance& r, layout::Array array) {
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

// The kernel's getter: a path such as ".AeratedTank.C(X_TSS)" names a slot.
double GetValue(void* context, const char16_t* path) {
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
void Fill(ModelInstance& r) {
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

std::string Hex(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::hex).ptr;
  return std::string(text, end);
}

constexpr char kAnswerHeader[] =
    "# The default plant's derivatives after ComputeInitial and ComputeState at t = 0\n"
    "# (States order), then one calculated variable; hexadecimal doubles, written by\n"
    "# the x86-64 build with NEROLA_WRITE_KERNEL_ANSWER=<this file>, on purpose only.\n";

// Every line "<key> <hexadecimal double>"; lines starting with '#' are comments.
std::vector<std::pair<std::string, double>> ReadAnswer(const std::string& file) {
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

TEST(StandInKernel, DefaultPlantGivesTheAnswersDerivativesToTheLastBit) {
  const BuiltLibrary& plant = OpenBuiltLibrary("_Nerola3_");
  ASSERT_EQ(plant.error, "");
  std::string error;
  const auto create = plant.Find<CreateModel>("_Create", error);
  ASSERT_NE(create, nullptr) << error;
  // The libraries export no release: a record lives as long as the process,
  // and held here it stays reachable for the leak checker.
  static ModelInstance* record = nullptr;
  record = create();
  ASSERT_NE(record, nullptr);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(sizeof(ModelInstance), kRecordBytes32);
  }
  EXPECT_EQ(record->NParams, kParams);
  EXPECT_EQ(record->NIndepVars, kIndepVars);
  EXPECT_EQ(record->NAlgVars, kAlgVars);
  EXPECT_EQ(record->NStates, kStates);
  EXPECT_EQ(record->NDerivatives, kStates);
  EXPECT_EQ(record->NPrevVars, kPrevVars);

  Fill(*record);
  ASSERT_EQ(record->ComputeInitial(record), 0);
  ASSERT_EQ(record->ComputeState(record), 0);
  std::vector<double> derivatives(record->Derivatives, record->Derivatives + record->NStates);

  const BuiltLibrary& calc = OpenBuiltLibrary(kCalcVarStem);
  ASSERT_EQ(calc.error, "");
  const auto create_calc = calc.Find<CreateCalcVar>("_Create", error);
  ASSERT_NE(create_calc, nullptr) << error;
  static CalcVarInstance* variable = nullptr;
  variable = create_calc();
  variable->HostContext = record;
  variable->HostGetValue = &GetValue;
  variable->Compute(variable);
  const double calculated = variable->Value;

  ASSERT_EQ(record->ComputeOutput(record), 0);
  ASSERT_EQ(record->ComputeFinal(record), 0);

  // The answer is written on purpose only, by the x86-64 build.
  if (const char* write = std::getenv("NEROLA_WRITE_KERNEL_ANSWER")) {
    std::ofstream out(write);
    out << kAnswerHeader;
    for (size_t i = 0; i < derivatives.size(); ++i) out << i << ' ' << Hex(derivatives[i]) << '\n';
    out << kCalcVarKey << ' ' << Hex(calculated) << '\n';
    GTEST_SKIP() << "answer written to " << write;
  }
  const auto answer = ReadAnswer(NEROLA_KERNEL_ANSWER);
  ASSERT_EQ(answer.size(), derivatives.size() + 1) << NEROLA_KERNEL_ANSWER;
  if (FLT_EVAL_METHOD != 0) {
    // x87 arithmetic (the i386 Linux build) keeps wider intermediates: the
    // bits may differ, the run itself is what this build shows.
    GTEST_SKIP() << "x87 evaluation: not compared to the bit";
  }
  for (size_t i = 0; i < derivatives.size(); ++i) {
    EXPECT_EQ(Hex(derivatives[i]), Hex(answer[i].second))
        << "d/dt " << symbols::NameAt(layout::Array::States, static_cast<int>(i));
  }
  EXPECT_EQ(Hex(calculated), Hex(answer.back().second)) << kCalcVarKey;
}

}  // namespace
}  // namespace nerola::testing
