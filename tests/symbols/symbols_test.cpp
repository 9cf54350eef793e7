// The symbol table: one unique name for every slot, the paths the
// calculated variables read, and the slots the kernel fills. Slot numbers
// here are typed from the binding array map on purpose: they check the
// layout table, so they must not come from it.
#include "plant/symbols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plant/layout.h"

namespace nerola::symbols {
namespace {

using layout::Array;
using layout::Filler;

TEST(SymbolsTest, EverySlotHasOneUniqueName) {
  const auto all = All();
  EXPECT_EQ(all.size(), 1861u + 111u + 1279u + 1u);
  std::set<std::string> names;
  for (const Symbol& s : all) {
    EXPECT_FALSE(s.name.empty()) << ArrayName(s.array) << " " << s.index;
    EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
    const Symbol* at = At(s.array, s.index);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at, &s) << s.name;
    EXPECT_EQ(Find(s.name), &s) << s.name;
  }
  struct Size {
    Array array;
    int count;
  };
  for (const Size& size : {Size{Array::Params, 1861}, Size{Array::States, 111},
                           Size{Array::AlgVars, 1279}, Size{Array::PrevVars, 1}}) {
    EXPECT_NE(At(size.array, size.count - 1), nullptr) << ArrayName(size.array);
    EXPECT_EQ(At(size.array, size.count), nullptr) << ArrayName(size.array);
    EXPECT_EQ(At(size.array, -1), nullptr) << ArrayName(size.array);
  }
  EXPECT_EQ(Find("NoSuchUnit.V"), nullptr);
}

TEST(SymbolsTest, PathsOfTheCalculatedVariablesResolve) {
  struct Path {
    const char* name;
    Array array;
    int index;
  };
  const Path paths[] = {
      {"AnaerobicTank.Vol", Array::Params, 93},
      {"AnoxicTank.Vol", Array::Params, 631},
      {"AeratedTank.V", Array::AlgVars, 489},
      {"AeratedTank.V_Min", Array::Params, 1204},
      {"AnaerobicTank.C(X_H)", Array::AlgVars, 22 + 12},
      {"AnoxicTank.C(X_H)", Array::AlgVars, 1 + 12},
      {"AeratedTank.C(X_H)", Array::AlgVars, 603 + 12},
      {"AnaerobicTank.C(H2O)", Array::AlgVars, 22},
      {"AeratedTank.C(X_MeP)", Array::AlgVars, 603 + 19},
      {"AnoxicTank.C(X_TSS)", Array::AlgVars, 1 + 17},
      {"AnaerobicTank.Inflow(H2O)", Array::AlgVars, 183},
      {"AnoxicTank.Inflow(H2O)", Array::AlgVars, 344},
      {"AeratedTank.Inflow(H2O)", Array::AlgVars, 988},
      {"Municipality_1.Inflow(H2O)", Array::AlgVars, 62},
      {"i_TSS_BM", Array::Params, 59},
      {"i_TSS_X_S", Array::Params, 61},
      {"i_TSS_X_I", Array::Params, 60},
      // The waste stream's volume flow: what Waste_1 receives.
      {"Waste_1.Outflow(H2O)", Array::AlgVars, 1249},
  };
  for (const Path& path : paths) {
    const Symbol* s = Find(path.name);
    ASSERT_NE(s, nullptr) << path.name;
    EXPECT_EQ(s->array, path.array) << path.name;
    EXPECT_EQ(s->index, path.index) << path.name;
  }
}

// The 47 AlgVars slots the kernel fills and the plant never writes.
TEST(SymbolsTest, KernelSlotsAreExactlyTheBindingOnes) {
  std::set<int> expected = {62,  447, 491,  554,  555,  558,  559,  663, 774, 1072,
                            711, 822, 865,  866,  867,  868,  869,  870, 871, 872,
                            873, 875, 1122, 1124, 1125, 1126, 1128, 1129};
  for (int i = 643; i <= 661; ++i) expected.insert(i);  // influent concentrations
  ASSERT_EQ(expected.size(), 47u);

  std::set<int> marked;
  for (const Symbol& s : All()) {
    if (s.filler == Filler::Kernel) {
      EXPECT_EQ(s.array, Array::AlgVars) << s.name;
      marked.insert(s.index);
    }
  }
  EXPECT_EQ(marked, expected);
  // The loaded cycle start is needed before ComputeInitial, but the plant
  // writes it afterwards.
  EXPECT_EQ(At(Array::AlgVars, 556)->filler, Filler::KernelInitial);
}

// The valid ranges as describe and the messages write them, a symbol of
// each kind; the slots the plant fills carry none.
TEST(SymbolsTest, RangesOfTheSettableSlots) {
  struct Expected {
    const char* name;
    const char* range;  // null: no range
  };
  const Expected expected[] = {
      {"K_O2", "> 0"},
      {"mu_H", ">= 0"},
      {"f_X_I", "[0, 1]"},
      {"Y_H", "(0, 1)"},
      {"Y_AUT", "(0, 4.57)"},
      {"T_ref", "[0, 50]"},
      {"AeratedTank.PermeatePumpEfficiency", "(0, 1]"},
      {"AnoxicTank.MixWhenAerated", "0 or 1"},
      {"AeratedTank.M(H2O)", ">= 0"},
      {"WasteTimer.CycleStart", "any"},
      {"OxygenController.IntegralTime", "> 0"},
      {"Municipality_1.Inflow(S_ALK)", ">= 0"},
      {"AeratedTank.C(S_O)", nullptr},
      {"AnaerobicTank.Kinetics.mu_H", nullptr},
      {"AnaerobicTank.M(H2O)", nullptr},
  };
  for (const Expected& e : expected) {
    const Symbol* s = Find(e.name);
    ASSERT_NE(s, nullptr) << e.name;
    if (e.range == nullptr) {
      EXPECT_EQ(s->rule, nullptr) << e.name;
    } else {
      ASSERT_NE(s->rule, nullptr) << e.name;
      EXPECT_EQ(RangeText(s->rule->range), e.range) << e.name;
    }
  }
}

}  // namespace
}  // namespace nerola::symbols
