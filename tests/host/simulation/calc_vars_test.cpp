// The getter resolves every path the nine plug-ins read, and plug-ins that
// read other plug-ins are evaluated after them. The plant's slots are set by
// hand (no ComputeState), with a different value in every slot read.
#include "host/simulation/calc_vars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/common/log.h"
#include "host/loading/plant_instance.h"
#include "tests/host/test_support.h"

namespace nerola::host {
namespace {

// Checks calculated variables by writing known numbers straight into a plant's slots and
// recomputing each expected result by hand from those same slots. The fixture fills the slots once
// at construction; a test then builds a CalcVarSet on the same plant, calls Evaluate, and looks
// results up by name through IndexOf and Value. Two tests pass an empty list of names and check
// which variables the experiment itself brings in.
constexpr const char* kTanks[] = {"AnaerobicTank", "AnoxicTank", "AeratedTank"};
constexpr const char* kSolids[] = {"X_H", "X_PAO", "X_AUT", "X_S", "X_I", "X_PP", "X_PHA"};

class CalcVars : public ::testing::Test {
 protected:
  CalcVars()
      : log_(log_text_),
        library_(testing::FixtureDir("recording"), kPlantLibraryName, plant::kArrayCounts),
        plant_(library_, log_) {
    Set(100.0);
  }

  // ASSERT_NE returns from this function only, so an unknown name is reported and the caller goes
  // on with its remaining slots.
  void Set(const std::string& name, double value) {
    const symbols::Symbol* s = symbols::Find(name);
    ASSERT_NE(s, nullptr) << name;
    plant_.Slot(s->array, s->index) = value;
  }
  // The name must exist in the symbol table, since the lookup is dereferenced directly.
  double Get(const std::string& name) const { return plant_.Value(*symbols::Find(name)); }

  // Distinct values from `base` on, so a path resolved to a wrong slot shows.
  void Set(double base) {
    double v = base;
    Set("i_TSS_BM", 0.9);
    Set("i_TSS_X_S", 0.75);
    Set("i_TSS_X_I", 0.7);
    for (const char* tank : kTanks) {
      // The counter runs on across tanks. From base 100, AnaerobicTank gets 107 to 149 for its
      // solids and 156e6 for its inflow, and AnoxicTank starts at 163.
      for (const char* c : kSolids) Set(std::string(tank) + ".C(" + c + ")", v += 7.0);
      Set(std::string(tank) + ".Inflow(H2O)", (v += 7.0) * 1e6);
    }
    Set("AnaerobicTank.Vol", 40.0);
    Set("AnoxicTank.Vol", 45.0);
    // V and V_Min differ so that a formula reading the wrong one of the two volumes gives a
    // different result.
    Set("AeratedTank.V", 80.0);
    Set("AeratedTank.V_Min", 76.0);
    Set("Municipality_1.Inflow(H2O)", 450.0 + base);
    Set("Waste_1.Q_Inflow", 6.0);
  }

  // Weights for five of the solids come from slots; those of X_PP and X_PHA are literals here.
  double Solids(const std::string& tank) const {
    auto c = [&](const char* comp) { return Get(tank + ".C(" + comp + ")"); };
    const double bm = Get("i_TSS_BM");
    return bm * c("X_H") + bm * c("X_PAO") + bm * c("X_AUT") + Get("i_TSS_X_S") * c("X_S") +
           Get("i_TSS_X_I") * c("X_I") + 3.23 * c("X_PP") + 0.6 * c("X_PHA");
  }

  // Declaration order matters: the log writes to the stream, and the plant is built from the
  // library and the log, so each must be constructed first and destroyed later.
  std::ostringstream log_text_;
  Log log_;
  ModelLibraryHandle library_;
  PlantInstance plant_;
};

std::vector<std::string> AllNine() {
  return {"MLSS_Anaerob",
          "MLSS_Aerob",
          "MLSS_Anoxic",
          "Inflow",
          "totalSRT",
          "AnaerobicTank_HRTactual",
          "AeratedTank_HRT",
          "AeratedTank_HRTactual",
          "AnoxicTank_HRTactual"};
}

TEST_F(CalcVars, EveryPathReadsItsSlot) {
  CalcVarSet set(testing::FixtureDir("recording"), kSteadyExperimentName, AllNine(), plant_);
  set.Evaluate();
  auto value = [&](const char* name) { return set.Value(set.IndexOf(name)); };
  const double aerob = Solids("AeratedTank"), anoxic = Solids("AnoxicTank"),
               anaerob = Solids("AnaerobicTank");
  // Tank inflows are in grams per day, hence the 1e6, while the municipal inflow is already in
  // cubic metres. At base 100, AnaerobicTank gives 40 * 24 / 156, about 6.15 hours.
  const double hour = 1.0 / 24.0, gram_per_m3 = 1e6;
  struct Expected {
    const char* name;
    double value;
  } expected[] = {
      {"MLSS_Anaerob", anaerob},
      {"MLSS_Anoxic", anoxic},
      {"MLSS_Aerob", aerob},
      {"Inflow", Get("Municipality_1.Inflow(H2O)")},
      {"totalSRT", (aerob * 76.0 + anoxic * 45.0 + anaerob * 40.0) / (aerob * 6.0)},
      {"AnaerobicTank_HRTactual", 40.0 * gram_per_m3 / (Get("AnaerobicTank.Inflow(H2O)") * hour)},
      {"AnoxicTank_HRTactual", 45.0 * gram_per_m3 / (Get("AnoxicTank.Inflow(H2O)") * hour)},
      {"AeratedTank_HRTactual", 80.0 * gram_per_m3 / (Get("AeratedTank.Inflow(H2O)") * hour)},
      {"AeratedTank_HRT", 80.0 / (Get("Municipality_1.Inflow(H2O)") * hour)},
  };
  for (const Expected& e : expected) EXPECT_DOUBLE_EQ(value(e.name), e.value) << e.name;
}

TEST_F(CalcVars, ReadersComeAfterWhatTheyReadAndSeeItsCurrentValue) {
  CalcVarSet set(testing::FixtureDir("recording"), kSteadyExperimentName, {}, plant_);
  const std::vector<std::string> order = set.Order();
  // The Steady State plug-ins, and MLSS_Aerob because totalSRT reads it.
  std::vector<std::string> sorted = order;
  // Only the copy is sorted; the evaluation order is kept for the position checks below.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted,
            (std::vector<std::string>{"MLSS_Aerob", "MLSS_Anaerob", "MLSS_Anoxic", "totalSRT"}));
  // A missing name yields the list's size, which could let a comparison pass, so the check of the
  // full set above is needed too.
  const auto position = [&](const char* name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  for (const char* read : {"MLSS_Aerob", "MLSS_Anoxic", "MLSS_Anaerob"}) {
    EXPECT_LT(position(read), position("totalSRT")) << read;
  }
  // New slot values: one evaluation must give a sludge age from the new
  // suspended solids, not from those of an earlier evaluation.
  Set(5000.0);
  // The base leaves volumes and waste flow unchanged, so the literals 76, 45, 40 and 6 still hold.
  set.Evaluate();
  const double aerob = Solids("AeratedTank");
  EXPECT_DOUBLE_EQ(set.Value(set.IndexOf("totalSRT")),
                   (aerob * 76.0 + Solids("AnoxicTank") * 45.0 + Solids("AnaerobicTank") * 40.0) /
                       (aerob * 6.0));
}

TEST_F(CalcVars, DynamicExperimentLoadsItsOwnPlugIns) {
  CalcVarSet set(testing::FixtureDir("recording"), kDynamicExperimentName, {}, plant_);
  std::vector<std::string> order = set.Order();
  // Sorted because this test checks membership, not evaluation order.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"AeratedTank_HRT", "AeratedTank_HRTactual",
                                             "AnaerobicTank_HRTactual", "AnoxicTank_HRTactual",
                                             "Inflow", "MLSS_Aerob"}));
}

}  // namespace
}  // namespace nerola::host
