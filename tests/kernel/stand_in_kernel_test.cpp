// A stand-in for the simulation kernel: what the kernel does with the plant
// library on its own platform, done here on every build (under wine for the
// Windows DLLs). It opens the library, creates a record, checks it, fills it
// with the default plant, calls the four entry points in the binding order
// and compares the 111 derivatives, the 1279 algebraic variables and one
// calculated variable read through a getter with one committed answer to the
// last bit. The x86-64 build wrote the answer; the Windows build must give
// the same bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/kernel/kernel_driver.h"
#include "tests/support/built_library.h"

namespace nerola::testing {
namespace {

// What the kernel's own description of the plant says of its record, not
// taken from our tables: its size on the kernel's 32-bit platform and the
// array counts.
constexpr size_t kRecordBytes32 = 244;
constexpr int32_t kParams = 1861, kIndepVars = 1, kAlgVars = 1279, kStates = 111, kPrevVars = 1;

constexpr char kAnswerHeader[] =
    "# The default plant's derivatives (States order, keyed by index) and algebraic\n"
    "# variables (alg.<index>) after ComputeInitial and ComputeState at t = 0, then\n"
    "# one calculated variable; hexadecimal doubles, written by the x86-64 build\n"
    "# with NEROLA_WRITE_KERNEL_ANSWER=<this file>, on purpose only.\n";

TEST(StandInKernel, DefaultPlantGivesTheAnswerToTheLastBit) {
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

  const BuiltLibrary& calc = OpenBuiltLibrary(kAnswerCalcVarStem);
  ASSERT_EQ(calc.error, "");
  const auto create_calc = calc.Find<CreateCalcVar>("_Create", error);
  ASSERT_NE(create_calc, nullptr) << error;
  static CalcVarInstance* variable = nullptr;
  variable = create_calc();
  ASSERT_NE(variable, nullptr);

  const KernelResult result = EvaluateDefaultPlant(*record, *variable);

  // The answer is written on purpose only, by the x86-64 build.
  if (const char* write = std::getenv("NEROLA_WRITE_KERNEL_ANSWER")) {
    std::ofstream out(write);
    out << kAnswerHeader;
    for (const auto& [key, value] : result.entries) out << key << ' ' << Hex(value) << '\n';
    GTEST_SKIP() << "answer written to " << write;
  }
  const auto answer = ReadAnswer(NEROLA_KERNEL_ANSWER);
  ASSERT_EQ(answer.size(), result.entries.size()) << NEROLA_KERNEL_ANSWER;
  if (FLT_EVAL_METHOD != 0) {
    // x87 arithmetic (the i386 Linux build) keeps wider intermediates: the
    // bits may differ, the run itself is what this build shows.
    GTEST_SKIP() << "x87 evaluation: not compared to the bit";
  }
  for (size_t i = 0; i < answer.size(); ++i) {
    ASSERT_EQ(result.entries[i].first, answer[i].first);
    EXPECT_EQ(Hex(result.entries[i].second), Hex(answer[i].second))
        << DescribeAnswerKey(answer[i].first);
  }
}

}  // namespace
}  // namespace nerola::testing
