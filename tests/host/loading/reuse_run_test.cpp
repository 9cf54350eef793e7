// A record serves run after run: runs of the plant on one library handle,
// whose records (the plant's and every calculated variable's) come back and
// are handed out again, give to the bit what runs on new records give, also
// after a run that stopped part way; and the process makes no more records
// than it uses at once.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calcvar/catalog.h"
#include "host/app/experiment_settings.h"
#include "host/common/log.h"
#include "host/description/description.h"
#include "host/loading/loader.h"
#include "host/loading/plant_instance.h"
#include "host/simulation/calc_vars.h"
#include "host/simulation/experiment.h"
#include "tests/host/test_support.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

constexpr double kDays = 1;
constexpr double kOutputInterval = 0.125;  // d

// What a run shows, as bits: every calculated variable and a few plant
// quantities at every output row, and every algebraic variable and state at
// the end.
class Bits : public RunObserver {
 public:
  void OnRunStart(const RunStart& start) override {
    probes_.clear();
    for (const std::string& name : Watched()) probes_.push_back(start.resolve(name));
  }
  void OnOutputRow(double time) override {
    Add(time);
    for (const Probe& probe : probes_) Add(probe.Read());
  }
  void OnRunEnd(const PlantSnapshot& last, bool /*complete*/) override {
    for (double v : last.alg_vars) Add(v);
    for (double v : last.states) Add(v);
  }
  const std::vector<std::uint64_t>& bits() const { return bits_; }

  static std::vector<std::string> Watched() {
    std::vector<std::string> names = {"Permeate_1.C(S_NH)", "AeratedTank.KLa",
                                      "AeratedTank.C(X_TSS)"};
    for (const calcvar::CatalogEntry& entry : calcvar::kCatalog) {
      names.emplace_back(entry.variable);
    }
    return names;
  }

 private:
  void Add(double v) { bits_.push_back(std::bit_cast<std::uint64_t>(v)); }
  std::vector<Probe> probes_;
  std::vector<std::uint64_t> bits_;
};

struct Case {
  const char* name;
  void (*change)(Description&);
};

void SetValue(std::vector<SlotValue>& values, const std::string& name, double value) {
  const SlotValue v = testing::Value(name, value);
  for (SlotValue& existing : values) {
    if (existing.symbol == v.symbol) {
      existing.value = value;
      return;
    }
  }
  values.push_back(v);
}

// Another temperature (the plant's memos of its corrections see new
// arguments), other kinetics and another oxygen set point.
void ColdPlant(Description& d) {
  for (const char* tank : {"AnaerobicTank", "AnoxicTank", "AeratedTank"}) {
    SetValue(d.kernel_inputs, std::string(tank) + ".T_Kernel", 11.5);
  }
  SetValue(d.params, "mu_AUT", 0.7);
  SetValue(d.kernel_inputs, "OxygenController.SetPoint", 1.2);
}

// Stops part way through: the step budget is spent.
void StopsPartWay(Description& d) {
  d.solver.max_step = 1e-5;
  d.limits.max_steps_per_day = 200;
}

// The Steady State for kDays, then the Dynamic experiment from its states,
// on `library`, the plug-ins from `lib_dir`.
std::vector<std::uint64_t> RunBoth(const ModelLibraryHandle& library, const fs::path& lib_dir,
                                   const Case& c, bool* complete = nullptr) {
  Description d = DefaultDescription();
  if (c.change != nullptr) c.change(d);
  std::ostringstream log_text;
  Log log(log_text, true);
  Bits bits;
  RunObserver* const observers[] = {&bits};
  const ExperimentResult* start = nullptr;
  ExperimentResult steady;
  bool all_complete = true;
  for (const ExperimentKind kind : {ExperimentKind::kSteady, ExperimentKind::kDynamic}) {
    ExperimentSettings settings = SettingsFor(kind, d, lib_dir, Bits::Watched());
    settings.days = kDays;
    settings.output_interval = kOutputInterval;
    if (start != nullptr) {
      settings.start_states = start->final_states;
      settings.controller_bias = start->final_kla;
      settings.start_control_states = start->final_control_states;
    }
    const ExperimentResult result = RunExperiment(library, settings, log, observers);
    all_complete = all_complete && result.complete;
    if (kind == ExperimentKind::kSteady) {
      steady = result;
      if (steady.complete) start = &steady;
    }
  }
  if (complete != nullptr) *complete = all_complete;
  return bits.bits();
}

// New records for every run, as before records were kept: a new plant
// handle, and the plug-ins through a folder written differently (another
// key among the process's plug-ins, so new handles and new records of the
// same loaded files).
std::vector<std::uint64_t> RunOnNewRecords(const Case& c, int run) {
  const ModelLibraryHandle library(testing::LibraryDir(), kPlantLibraryName, plant::kArrayCounts);
  fs::path lib_dir = testing::LibraryDir();
  for (int k = 0; k <= run; ++k) lib_dir /= ".";
  return RunBoth(library, lib_dir, c);
}

size_t PlugInRecordsCreated() {
  size_t created = 0;
  for (const calcvar::CatalogEntry& entry : calcvar::kCatalog) {
    created += CalcVarLibraryHandle::Shared(testing::LibraryDir(), std::string(entry.file_stem),
                                            NarrowText(entry.identifier))
                   .records_created();
  }
  return created;
}

TEST(RecordReuse, RunsOnKeptRecordsGiveTheBitsOfRunsOnNewOnes) {
  const Case kDefault{"default plant", nullptr};
  const Case kCold{"cold plant", ColdPlant};
  const Case kStopped{"stopped part way", StopsPartWay};
  const Case sequence[] = {kDefault, kCold, kStopped, kDefault, kCold};

  const ModelLibraryHandle library(testing::LibraryDir(), kPlantLibraryName, plant::kArrayCounts);
  int run = 0;
  for (const Case& c : sequence) {
    SCOPED_TRACE(std::string("run ") + std::to_string(run) + ": " + c.name);
    bool complete = false;
    const std::vector<std::uint64_t> kept = RunBoth(library, testing::LibraryDir(), c, &complete);
    EXPECT_EQ(complete, c.change != StopsPartWay);
    const std::vector<std::uint64_t> fresh = RunOnNewRecords(c, run++);
    ASSERT_EQ(kept.size(), fresh.size());
    size_t differing = 0;
    for (size_t i = 0; i < kept.size(); ++i) differing += kept[i] != fresh[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << kept.size() << " values";
  }
  // One plant record, one record per plug-in: each run gave back what it
  // took before the next one started.
  EXPECT_EQ(library.records_created(), 1u);
  EXPECT_EQ(PlugInRecordsCreated(), calcvar::kCatalogSize);
}

// Two instances alive at once get two records; given back, both are handed
// out again, and a third user waits for none.
TEST(RecordReuse, InstancesAliveAtOnceHaveRecordsOfTheirOwn) {
  const ModelLibraryHandle library(testing::LibraryDir(), kPlantLibraryName, plant::kArrayCounts);
  std::ostringstream log_text;
  Log log(log_text, true);
  {
    PlantInstance first(library, log);
    PlantInstance second(library, log);
    EXPECT_NE(first.alg_vars().data(), second.alg_vars().data());
    first.alg_vars()[0] = 1.0;
  }
  EXPECT_EQ(library.records_created(), 2u);
  for (int round = 0; round < 3; ++round) {
    PlantInstance first(library, log);
    PlantInstance second(library, log);
    // As new: what the earlier user wrote is gone.
    EXPECT_EQ(first.alg_vars()[0], 0.0);
    EXPECT_EQ(second.alg_vars()[0], 0.0);
  }
  EXPECT_EQ(library.records_created(), 2u);
}

}  // namespace
}  // namespace nerola::host
