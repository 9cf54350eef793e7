// The libraries as a real kernel treats them, beyond the binding order: loaded
// and unloaded many times in one process, called with its own floating-point
// settings (exceptions unmasked, the x87 unit at 24, 53 or 64 bits) and with a
// stack aligned to only 4 bytes, and two instances evaluated side by side from
// two threads. Under wine for the Windows DLLs, natively for the Linux builds;
// what is meaningful only on i386 (x87 precision, stack alignment) is skipped
// elsewhere.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calcvar/catalog.h"
#include "plant/symbols.h"
#include "tests/kernel/caller_conditions.h"
#include "tests/kernel/kernel_driver.h"
#include "tests/support/built_library.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <psapi.h>
#else
#include <unistd.h>

#include <thread>
#endif

namespace nerola::testing {
namespace {

using SetPathFunction = const char* (*)(const char*);

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// ---------------------------------------------------------------- helpers

// The plant and the answer's calculated variable, opened once for the
// process (records of a library must not outlive it).
struct OpenedPlant {
  CreateModel create = nullptr;
  CreateCalcVar create_calc = nullptr;
};

const OpenedPlant& Plant() {
  static const OpenedPlant opened = [] {
    OpenedPlant o;
    std::string error;
    const BuiltLibrary& plant = OpenBuiltLibrary("_Nerola3_");
    EXPECT_EQ(plant.error, "");
    if (plant.opened != nullptr) o.create = plant.Find<CreateModel>("_Create", error);
    const BuiltLibrary& calc = OpenBuiltLibrary(kAnswerCalcVarStem);
    EXPECT_EQ(calc.error, "");
    if (calc.opened != nullptr) o.create_calc = calc.Find<CreateCalcVar>("_Create", error);
    return o;
  }();
  return opened;
}

// The records made here are never released (the libraries export no
// release); kept reachable for the leak checker.
template <typename Record>
Record* Keep(Record* record) {
  static auto& kept = *new std::vector<const void*>();
  kept.push_back(record);
  return record;
}

// Calls every entry point under `caller` and checks that the caller finds
// its settings as it left them (exception masks, precision, sticky flags).
struct CallUnder {
  CallerConditions caller;
  template <typename Result, typename Argument>
  int32_t operator()(Result (*function)(Argument*), Argument* argument) const {
    const ObservedCall call = CallAs(caller, function, argument);
    EXPECT_EQ(call.after, call.before) << "left behind by a call under " << caller.name;
    return call.result;
  }
};

// The answer of this build: the committed file where doubles are computed
// in double (x86-64, the Windows build's SSE2), else (x87 arithmetic) this
// build's own result with the test program's default settings.
const KernelResult& ThisBuildsAnswer() {
  static const KernelResult answer = [] {
    KernelResult r;
    if (FLT_EVAL_METHOD == 0) {
      r.entries = ReadAnswer(NEROLA_KERNEL_ANSWER);
    } else {
      r = EvaluateDefaultPlant(*Keep(Plant().create()), *Keep(Plant().create_calc()));
    }
    return r;
  }();
  return answer;
}

void ExpectSameBits(const KernelResult& result, const KernelResult& answer,
                    const std::string& what) {
  ASSERT_EQ(result.entries.size(), answer.entries.size()) << what;
  int differing = 0;
  for (size_t i = 0; i < answer.entries.size(); ++i) {
    if (Hex(result.entries[i].second) == Hex(answer.entries[i].second)) continue;
    if (++differing <= 5) {
      ADD_FAILURE() << what << ": " << DescribeAnswerKey(answer.entries[i].first) << " is "
                    << Hex(result.entries[i].second) << ", the answer "
                    << Hex(answer.entries[i].second);
    }
  }
  EXPECT_EQ(differing, 0) << what << ": values that differ from the answer";
}

// Resident memory of the process, bytes.
size_t ResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
#else
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
#endif
}

#ifdef _WIN32
DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}
#endif

// A test case's name from a text: what GoogleTest allows, '_' for the rest.
std::string CaseName(std::string_view text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Runs `first` and `second` on two threads of their own at once.
void RunOnTwoThreads(const std::function<void()>& first, const std::function<void()>& second) {
#ifdef _WIN32
  HANDLE threads[2] = {
      CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&first), 0, nullptr),
      CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&second), 0, nullptr)};
  ASSERT_NE(threads[0], nullptr);
  ASSERT_NE(threads[1], nullptr);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
#else
  std::thread a(first), b(second);
  a.join();
  b.join();
#endif
}

// ---------------------------------------------------------------- reloads

// Every library, as the kernel finds them.
std::vector<std::string> EveryLibrary() {
  std::vector<std::string> stems = {"_Nerola3_", "_Feed_Town_1_", "_Outlet_Sludge_1_",
                                    "_Outlet_Clean_1_"};
  for (const calcvar::CatalogEntry& entry : calcvar::kCatalog) {
    stems.emplace_back(entry.file_stem);
  }
  return stems;
}

// Loads per process before the kernel of a batch would stop.
constexpr int kReloadCycles = 2000;
// What a cycle may leave behind beyond its record: the heap's bookkeeping
// of the record's allocations.
constexpr size_t kHeapOverheadPerAllocation = 32;
// Growth of the working set that is not the records': page rounding,
// the loader's and the heap's own tables.
constexpr size_t kResidentSlack = 4u << 20;
// A library's own state behind its record, at most (the plant's: the memos
// of its temperature corrections, under 1 kB).
constexpr size_t kLibraryStateAllowance = 1024;

// The bytes one record of `r` holds on the heap.
size_t RecordBytes(const ModelInstance& r) {
  const int doubles = r.NParams + r.NIndepVars + r.NInputVars + r.NOutputVars + r.NAlgVars +
                      r.NStates + r.NDerivatives + r.NPrevVars + r.NExtraVars;
  constexpr size_t kAllocations = 13;  // record, two texts, ten arrays at most
  constexpr size_t kTextBytes = 2 * 6 * sizeof(char16_t);
  return sizeof(ModelInstance) + kLibraryStateAllowance + kTextBytes +
         static_cast<size_t>(doubles) * sizeof(double) + kAllocations * kHeapOverheadPerAllocation;
}

double ConstantGetter(void* /*context*/, const char16_t* /*path*/) { return 1.0; }

// One cycle: load, create, evaluate as the kernel does, unload. Returns the
// heap bytes of the record made (which the process keeps: the libraries
// export no release).
size_t LoadCreateEvaluateUnload(const std::string& stem) {
  size_t record_bytes = 0;
  host::DynamicLibrary library(LibraryFile(stem));
  if (stem.find(".CalcVar.") != std::string::npos) {
    auto* variable = Keep(library.Get<CreateCalcVar>("_Create")());
    variable->HostGetValue = &ConstantGetter;
    variable->Compute(variable);
    record_bytes = sizeof(CalcVarInstance) + kHeapOverheadPerAllocation;
  } else {
    library.Get<SetPathFunction>("_SetPath")("data");
    ModelInstance* record = Keep(library.Get<CreateModel>("_Create")());
    if (stem == "_Nerola3_") FillDefaultPlant(*record);
    EXPECT_EQ(record->ComputeInitial(record), 0);
    EXPECT_EQ(record->ComputeState(record), 0);
    EXPECT_EQ(record->ComputeOutput(record), 0);
    EXPECT_EQ(record->ComputeFinal(record), 0);
    record_bytes = RecordBytes(*record);
  }
  return record_bytes;
}

class Reload : public ::testing::TestWithParam<std::string> {};

// A library that takes something at load and does not give it back (a
// thread-local-storage index, a handle) ends the process after some
// thousand loads; one that keeps memory per load grows beyond its records.
TEST_P(Reload, TwoThousandCyclesLeaveOnlyTheRecords) {
  const std::string& stem = GetParam();
  // The loader's and the heap's first growth are not the library's.
  constexpr int kWarmUp = 20;
  for (int i = 0; i < kWarmUp; ++i) LoadCreateEvaluateUnload(stem);
  const size_t resident_before = ResidentBytes();
  size_t record_bytes = 0;
  for (int cycle = 0; cycle < kReloadCycles; ++cycle) {
    record_bytes += LoadCreateEvaluateUnload(stem);
    if (::testing::Test::HasFatalFailure()) FAIL() << "at cycle " << cycle;
  }
  const size_t resident_after = ResidentBytes();
  if (kSanitized || resident_before == 0) {
    GTEST_SKIP() << "the working set is not measured here";
  }
  const size_t growth = resident_after > resident_before ? resident_after - resident_before : 0;
  std::printf("%s: working set grew by %zu bytes over %d cycles; the records hold %zu\n",
              stem.c_str(), growth, kReloadCycles, record_bytes);
  EXPECT_LE(growth, record_bytes + kResidentSlack)
      << stem << ": the working set grew by " << growth << " bytes over " << kReloadCycles
      << " cycles, whose records hold " << record_bytes;
}

INSTANTIATE_TEST_SUITE_P(EveryLibrary, Reload, ::testing::ValuesIn(EveryLibrary()),
                         [](const auto& info) { return CaseName(info.param); });

// ---------------------------------------------------------------- exceptions

// A plant state that divides by zero, or fails a power function, somewhere.
struct PlantEdgeCase {
  const char* name;
  // Applied after the default plant is filled, before ComputeInitial.
  void (*before_initial)(ModelInstance&) = nullptr;
  // Applied after ComputeInitial (for what it derives, such as V_Min).
  void (*after_initial)(ModelInstance&) = nullptr;
};

void PrintTo(const PlantEdgeCase& c, std::ostream* out) { *out << c.name; }

// A parameter or kernel input by its symbol name.
void SetSlot(ModelInstance& r, const char* name, double value) {
  const symbols::Symbol* s = symbols::Find(name);
  ASSERT_NE(s, nullptr) << name;
  ArrayOf(r, s->array)[s->index] = value;
}

void EmptyTank(ModelInstance& r, const plant::TankUnit& tank) {
  for (int k = 0; k < kComponentCount; ++k) r.States[tank.contents.mass + k] = 0.0;
}

const PlantEdgeCase kPlantEdgeCases[] = {
    {"default plant"},
    {"zero volumes",
     [](ModelInstance& r) {
       SetSlot(r, "AnaerobicTank.Vol", 0.0);
       SetSlot(r, "AnoxicTank.Vol", 0.0);
     },
     [](ModelInstance& r) {
       for (const plant::TankUnit& tank : plant::units::kTanks) EmptyTank(r, tank);
     }},
    {"zero flows",
     [](ModelInstance& r) {
       for (const char* input :
            {"Municipality_1.Inflow(H2O)", "AnoxicSplitter.Demand", "AeratedTank.SludgeDemand",
             "WasteTimer.Output1", "WasteTimer.Output2", "AeratedTank.J1"}) {
         SetSlot(r, input, 0.0);
       }
       for (const plant::units::LagUnit& lag : plant::units::kLags) {
         for (int k = 0; k < kComponentCount; ++k) r.States[lag.state + k] = 0.0;
       }
     }},
    {"no PAOs",
     [](ModelInstance& r) {
       for (const plant::TankUnit& tank : plant::units::kTanks) {
         r.States[tank.contents.mass + comp::X_PAO] = 0.0;
       }
       for (const plant::units::LagUnit& lag : plant::units::kLags)
         r.States[lag.state + comp::X_PAO] = 0.0;
     }},
    {"no heterotrophs, empty aerated tank",
     [](ModelInstance& r) {
       for (const plant::TankUnit& tank : plant::units::kTanks) {
         r.States[tank.contents.mass + comp::X_H] = 0.0;
       }
     },
     [](ModelInstance& r) { EmptyTank(r, plant::units::kTanks[2]); }},
    {"aerated volume at V_Min", nullptr,
     [](ModelInstance& r) {
       const symbols::Symbol* v_min = symbols::Find("AeratedTank.V_Min");
       ASSERT_NE(v_min, nullptr);
       r.States[plant::units::kTanks[2].contents.mass] =
           r.Params[v_min->index] / kWaterSpecificVolume;
     }},
    {"power-function domain error",
     [](ModelInstance& r) {
       // A negative temperature coefficient to a non-integer power: pow's
       // NaN, reported, and the evaluation goes on with it.
       SetSlot(r, "theta_mu_H", -1.07);
       for (const char* tank : {"AnaerobicTank", "AnoxicTank", "AeratedTank"}) {
         SetSlot(r, (std::string(tank) + ".T_Kernel").c_str(), 12.5);
       }
     }},
};

class UnmaskedExceptions : public ::testing::TestWithParam<PlantEdgeCase> {};

// Under a caller that unmasks invalid, zero-divide and overflow, no entry
// point traps (a trap ends a kernel without a word), each leaves the
// caller's settings and flags as they were, and the plant's numbers are
// those of a masked caller.
TEST_P(UnmaskedExceptions, NoEntryPointTrapsAndEachRestoresTheCaller) {
  if (!kX86) GTEST_SKIP() << "x86 floating-point controls only";
  const PlantEdgeCase& edge = GetParam();
  const auto evaluate = [&](const CallerConditions& caller) {
    ModelInstance& record = *Keep(Plant().create());
    FillDefaultPlant(record);
    if (edge.before_initial != nullptr) edge.before_initial(record);
    const CallUnder call{caller};
    EXPECT_EQ(call(record.ComputeInitial, &record), 0);
    if (edge.after_initial != nullptr) edge.after_initial(record);
    EXPECT_EQ(call(record.ComputeState, &record), 0);
    std::vector<double> values(record.Derivatives, record.Derivatives + record.NDerivatives);
    values.insert(values.end(), record.AlgVars, record.AlgVars + record.NAlgVars);
    EXPECT_EQ(call(record.ComputeOutput, &record), 0);
    EXPECT_EQ(call(record.ComputeFinal, &record), 0);
    return values;
  };
  const std::vector<double> unmasked = evaluate(kUnmaskedExceptions);
  const std::vector<double> masked = evaluate({"masked"});
  ASSERT_EQ(unmasked.size(), masked.size());
  for (size_t i = 0; i < masked.size(); ++i) {
    ASSERT_EQ(Hex(unmasked[i]), Hex(masked[i])) << "value " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(PlantEdgeCases, UnmaskedExceptions, ::testing::ValuesIn(kPlantEdgeCases),
                         [](const auto& info) { return CaseName(info.param.name); });

double ZeroGetter(void* /*context*/, const char16_t* /*path*/) { return 0.0; }

// The boundary models on their zeroed arrays (zero flows) and every
// calculated variable on zero values, whose quotients are unguarded: each
// gives its IEEE value, 0/0 a NaN, without a trap.
TEST(UnmaskedExceptions, BoundaryModelsAndCalculatedVariablesDoNotTrapOnZeros) {
  if (!kX86) GTEST_SKIP() << "x86 floating-point controls only";
  const CallUnder call{kUnmaskedExceptions};
  for (const char* stem : {"_Feed_Town_1_", "_Outlet_Sludge_1_", "_Outlet_Clean_1_"}) {
    SCOPED_TRACE(stem);
    const BuiltLibrary& library = OpenBuiltLibrary(stem);
    ASSERT_EQ(library.error, "");
    std::string error;
    const auto create = library.Find<CreateModel>("_Create", error);
    ASSERT_NE(create, nullptr) << error;
    ModelInstance* record = Keep(create());
    EXPECT_EQ(call(record->ComputeInitial, record), 0);
    EXPECT_EQ(call(record->ComputeState, record), 0);
    EXPECT_EQ(call(record->ComputeOutput, record), 0);
    EXPECT_EQ(call(record->ComputeFinal, record), 0);
  }
  int nan_values = 0;
  for (const calcvar::CatalogEntry& entry : calcvar::kCatalog) {
    SCOPED_TRACE(std::string(entry.file_stem));
    const BuiltLibrary& library = OpenBuiltLibrary(entry.file_stem);
    ASSERT_EQ(library.error, "");
    std::string error;
    const auto create = library.Find<CreateCalcVar>("_Create", error);
    ASSERT_NE(create, nullptr) << error;
    CalcVarInstance* variable = Keep(create());
    variable->HostGetValue = &ZeroGetter;
    call(variable->Compute, variable);
    nan_values += std::isnan(variable->Value) ? 1 : 0;
  }
  // The sludge age and the retention times divide 0 by 0.
  EXPECT_GT(nan_values, 0);
}

// ---------------------------------------------------------------- precision

class X87Precision : public ::testing::TestWithParam<std::uint16_t> {};

// The 32-bit runtime's pow runs on the x87 unit, whose precision is the
// caller's: at 53 bits (the default of Microsoft's runtime) or 24 bits the
// last bits of its results would change. Every value holds to the bit.
TEST_P(X87Precision, DefaultPlantGivesTheAnswerToTheBit) {
  if (!kI386) GTEST_SKIP() << "the x87 unit computes nothing of the libraries here";
  const CallerConditions caller = {"x87 precision", WithX87Precision(GetParam())};
  const KernelResult result = EvaluateDefaultPlant(*Keep(Plant().create()),
                                                   *Keep(Plant().create_calc()), CallUnder{caller});
  ExpectSameBits(result, ThisBuildsAnswer(), "x87 precision field " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Bits, X87Precision,
                         ::testing::Values(kX87Precision24, kX87Precision53, kX87Precision64),
                         [](const auto& info) {
                           return info.param == kX87Precision24   ? std::string("Bits24")
                                  : info.param == kX87Precision53 ? std::string("Bits53")
                                                                  : std::string("Bits64");
                         });

// ---------------------------------------------------------------- stack

class StackAlignment : public ::testing::TestWithParam<int> {};

// A kernel built for the 32-bit platform keeps the stack aligned to 4 bytes
// only: every export and entry point called at each residue mod 16 gives the
// answer's bits.
TEST_P(StackAlignment, EveryCallAtThisResidueGivesTheAnswer) {
  if (!kI386) GTEST_SKIP() << "the ABI of this platform requires 16-byte alignment";
  const CallerConditions caller = {"misaligned stack", kX87Default, kMxcsrDefault, GetParam()};
#if defined(__i386__)
  const BuiltLibrary& plant = OpenBuiltLibrary("_Nerola3_");
  std::string error;
  const auto create = plant.Find<CreateModel>("_Create", error);
  const auto set_path = plant.Find<SetPathFunction>("_SetPath", error);
  ASSERT_NE(create, nullptr);
  ASSERT_NE(set_path, nullptr);
  static char folder[] = "data";
  CallWithStackResidue(reinterpret_cast<void*>(set_path), folder, GetParam());
  auto* record = reinterpret_cast<ModelInstance*>(
      CallWithStackResidue(reinterpret_cast<void*>(create), nullptr, GetParam()));
  ASSERT_NE(record, nullptr);
  Keep(record);
  const KernelResult result =
      EvaluateDefaultPlant(*record, *Keep(Plant().create_calc()), CallUnder{caller});
  ExpectSameBits(result, ThisBuildsAnswer(), "stack residue " + std::to_string(GetParam()));
#else
  (void)caller;
#endif
}

INSTANTIATE_TEST_SUITE_P(Residues, StackAlignment, ::testing::Values(0, 4, 8, 12),
                         [](const auto& info) { return "Mod16Is" + std::to_string(info.param); });

// ---------------------------------------------------------------- reuse

// A kernel may keep a record and run it again: fill, ComputeInitial,
// ComputeState and ComputeOutput at a few times, ComputeFinal; or leave a run
// part way, without ComputeFinal. What the libraries keep per instance (the
// plant's memos, its remembered cycle start) starts afresh with each run.
constexpr int kRunVariants = 2;
constexpr double kReuseTimes[] = {0.0, 0.3, 0.7};  // d

// The kernel's fill of variant `v`: the plant's default, or at another
// temperature and nitrifier growth; the boundary models' parameters and
// inputs from a pattern of `v`.
void FillVariant(const std::string& stem, ModelInstance& r, int v) {
  if (stem == "_Nerola3_") {
    FillDefaultPlant(r);
    if (v == 1) {
      for (const char* tank : {"AnaerobicTank", "AnoxicTank", "AeratedTank"}) {
        SetSlot(r, (std::string(tank) + ".T_Kernel").c_str(), 11.5);
      }
      SetSlot(r, "mu_AUT", 0.7);
    }
    return;
  }
  for (int i = 0; i < r.NParams; ++i) r.Params[i] = 1.0 + 0.25 * v + 0.01 * i;
  for (int i = 0; i < r.NInputVars; ++i) r.InputVars[i] = 3.0 + 2.0 * v + 0.5 * i;
  r.IndepVars[0] = 0.0;
}

// The run of variant `v` on `r`; the bits of every computed array after each
// ComputeOutput.
std::vector<std::string> RunVariant(const std::string& stem, ModelInstance& r, int v,
                                    bool to_the_end) {
  FillVariant(stem, r, v);
  std::vector<std::string> bits;
  const auto add = [&bits](const double* array, int count) {
    for (int i = 0; i < count; ++i) bits.push_back(Hex(array[i]));
  };
  EXPECT_EQ(r.ComputeInitial(&r), 0);
  for (double t : kReuseTimes) {
    r.IndepVars[0] = t;
    EXPECT_EQ(r.ComputeState(&r), 0);
    EXPECT_EQ(r.ComputeOutput(&r), 0);
    add(r.Derivatives, r.NDerivatives);
    add(r.AlgVars, r.NAlgVars);
    add(r.OutputVars, r.NOutputVars);
    add(r.PrevVars, r.NPrevVars);
  }
  if (to_the_end) {
    EXPECT_EQ(r.ComputeFinal(&r), 0);
  }
  return bits;
}

class ReusedRecord : public ::testing::TestWithParam<std::string> {};

TEST_P(ReusedRecord, RunsAsANewRecordDoes) {
  const std::string& stem = GetParam();
  const BuiltLibrary& library = OpenBuiltLibrary(stem);
  ASSERT_EQ(library.error, "");
  std::string error;
  const auto create = library.Find<CreateModel>("_Create", error);
  ASSERT_NE(create, nullptr) << error;
  std::vector<std::string> fresh[kRunVariants];
  for (int v = 0; v < kRunVariants; ++v) fresh[v] = RunVariant(stem, *Keep(create()), v, true);
  ModelInstance& reused = *Keep(create());
  struct Step {
    int variant;
    bool to_the_end;
  };
  const Step sequence[] = {{0, true}, {1, true}, {1, false}, {0, true}, {1, true}};
  for (size_t k = 0; k < std::size(sequence); ++k) {
    const Step& step = sequence[k];
    const std::vector<std::string> bits = RunVariant(stem, reused, step.variant, step.to_the_end);
    EXPECT_EQ(bits, fresh[step.variant]) << "run " << k << " (variant " << step.variant << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(ModelLibraries, ReusedRecord,
                         ::testing::Values("_Nerola3_", "_Feed_Town_1_", "_Outlet_Sludge_1_",
                                           "_Outlet_Clean_1_"),
                         [](const auto& info) { return CaseName(info.param); });

// ---------------------------------------------------------------- instances

// Each instance keeps its own memos: two instances at two temperatures,
// evaluated at the same time from two threads, give what each gives alone.
TEST(TwoInstances, FromTwoThreadsGiveTheirSingleThreadResults) {
  constexpr double kTemperatures[2] = {12.0, 24.5};
  constexpr int kEvaluations = 100000;
  ModelInstance* records[2];
  std::vector<double> alone[2];
  for (int i = 0; i < 2; ++i) {
    records[i] = Keep(Plant().create());
    FillDefaultPlant(*records[i]);
    for (const char* tank : {"AnaerobicTank", "AnoxicTank", "AeratedTank"}) {
      SetSlot(*records[i], (std::string(tank) + ".T_Kernel").c_str(), kTemperatures[i]);
    }
    ASSERT_EQ(records[i]->ComputeInitial(records[i]), 0);
    ASSERT_EQ(records[i]->ComputeState(records[i]), 0);
    alone[i].assign(records[i]->Derivatives, records[i]->Derivatives + records[i]->NDerivatives);
  }
  int differing[2] = {0, 0};
  const auto evaluate = [&](int i) {
    ModelInstance* r = records[i];
    for (int n = 0; n < kEvaluations; ++n) {
      r->ComputeState(r);
      if (std::memcmp(r->Derivatives, alone[i].data(), alone[i].size() * sizeof(double)) != 0) {
        ++differing[i];
      }
    }
  };
  RunOnTwoThreads([&] { evaluate(0); }, [&] { evaluate(1); });
  EXPECT_EQ(differing[0], 0) << "evaluations at " << kTemperatures[0] << " degC that differ";
  EXPECT_EQ(differing[1], 0) << "evaluations at " << kTemperatures[1] << " degC that differ";
}

}  // namespace
}  // namespace nerola::testing
