// ComputeInitial apart from the matrices: which slots it writes (and that it
// writes no other), the kinetic blocks, the minimum volumes, the specific
// volumes, the initial water masses, the integrals, the timer's first cycle
// start and the hand-over of the host services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/services.h"
#include "plant/components.h"
#include "plant/entry_points.h"
#include "plant/layout.h"
#include "tests/plant_initial/plant_instance.h"

namespace nerola::testing {
namespace {

namespace params = layout::params;
namespace states = layout::states;
using layout::Array;
using layout::Filler;

// What the kernel put everywhere before the call.
constexpr double kKernelValue = -4321.5;
constexpr double kMinimumVolume = 812.5;
constexpr double kAnaerobicVolume = 1000.0;
constexpr double kAnoxicVolume = 250.0;
constexpr double kLoadedCycleStart = 3.75;

std::vector<int> SlotsOf(Array array, bool derived) {
  std::vector<int> slots;
  for (const layout::Range& r : layout::kRanges) {
    if (r.array != array || (r.filler == Filler::Derived) != derived) continue;
    for (int k = 0; k < r.count; ++k) slots.push_back(r.first + k);
  }
  return slots;
}

class ComputeInitialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill_n(plant_.params(), layout::kParamCount, kKernelValue);
    std::fill_n(plant_.states(), layout::kStateCount, kKernelValue);
    std::fill_n(plant_.alg(), layout::kAlgVarCount, kKernelValue);
    plant_.LoadPlantParameters();
    plant_.params()[params::V_Min_Aerated] = kMinimumVolume;
    plant_.params()[params::AnaerobicTank_Vol] = kAnaerobicVolume;
    plant_.params()[params::AnoxicTank_Vol] = kAnoxicVolume;
    plant_.alg()[layout::alg::WasteTimer_CycleStart] = kLoadedCycleStart;
    plant_.prev()[0] = kKernelValue;
  }
  void TearDown() override { frame::SetHostServices(nullptr, nullptr, kNoEntries); }

  static constexpr uintptr_t kNoEntries[kHostEntryCount] = {};
  PlantInstance plant_;
};

// The layout marks what ComputeInitial derives: each such slot gets a value
// of its own, every other Params and States slot keeps the kernel's value.
TEST_F(ComputeInitialTest, WritesExactlyTheDerivedSlots) {
  std::vector<double> params_before(plant_.params(), plant_.params() + layout::kParamCount);
  ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0);

  for (int slot : SlotsOf(Array::Params, false)) {
    EXPECT_EQ(plant_.params()[slot], params_before[slot]) << "Params " << slot;
  }
  for (int slot : SlotsOf(Array::States, false)) {
    EXPECT_EQ(plant_.states()[slot], kKernelValue) << "States " << slot;
  }
  for (int slot : SlotsOf(Array::Params, true)) {
    EXPECT_NE(plant_.params()[slot], kKernelValue) << "Params " << slot;
  }
  for (int slot : SlotsOf(Array::States, true)) {
    EXPECT_NE(plant_.states()[slot], kKernelValue) << "States " << slot;
  }
  EXPECT_EQ(plant_.prev()[layout::prev::WasteTimer_RememberedCycleStart], kLoadedCycleStart);
  // AlgVars are ComputeState's: none is touched here.
  for (int slot = 0; slot < layout::kAlgVarCount; ++slot) {
    if (slot == layout::alg::WasteTimer_CycleStart) continue;
    EXPECT_EQ(plant_.alg()[slot], kKernelValue) << "AlgVars " << slot;
  }
}

TEST_F(ComputeInitialTest, KineticBlocksCopyThePlantLevelParameters) {
  ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0);
  const double* p = plant_.params();
  for (int base : kKineticBases) {
    for (const layout::PlantParameter& parameter : layout::kPlantParameters) {
      if (parameter.kinetic_field < 0) continue;
      EXPECT_EQ(p[base + parameter.kinetic_field], p[parameter.index])
          << parameter.name << " in block " << base;
    }
    // A few fields checked against the binding field table directly.
    EXPECT_EQ(p[base + 0], p[13]);   // T_ref
    EXPECT_EQ(p[base + 40], p[24]);  // mu_H
    EXPECT_EQ(p[base + 37], p[1]);   // K_O2
    EXPECT_EQ(p[base + 38], p[72]);  // K_NO3
    EXPECT_EQ(p[base + 71], p[20]);  // k_RED
  }
  EXPECT_EQ(p[params::AeratedTank_V_Min], kMinimumVolume);
  EXPECT_EQ(p[params::AeratedTank_V_MinOverflow], kMinimumVolume);
}

TEST_F(ComputeInitialTest, WaterSpecificVolumesAndInitialMasses) {
  ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0);
  // Every unit's water entry, named as the layout names it.
  int water_entries = 0;
  for (const layout::Range& r : layout::kRanges) {
    if (r.array != Array::Params || std::string(r.display) != "SpecificVolume(H2O)") continue;
    EXPECT_EQ(plant_.params()[r.first], kWaterSpecificVolume) << r.unit;
    ++water_entries;
  }
  EXPECT_EQ(water_entries, 10);
  // The other specific volumes are the kernel's.
  EXPECT_EQ(plant_.params()[params::AnaerobicTank_SpecificVolume], kKernelValue);

  EXPECT_DOUBLE_EQ(plant_.states()[states::AnaerobicTank_M_Water], 1e9);
  EXPECT_DOUBLE_EQ(plant_.states()[states::AnoxicTank_M_Water], 2.5e8);
  for (int i = 0; i < kComponentCount - 1; ++i) {
    EXPECT_EQ(plant_.states()[states::AnaerobicTank_M + i], kKernelValue);
    EXPECT_EQ(plant_.states()[states::AnoxicTank_M + i], kKernelValue);
  }
  // The aerated tank's water, and so its starting volume, is the kernel's.
  EXPECT_EQ(plant_.states()[states::AeratedTank_M], kKernelValue);

  for (int slot : {states::AnaerobicTank_AerationIntegral, states::AnaerobicTank_MixingIntegral,
                   states::AnoxicTank_AerationIntegral, states::AnoxicTank_MixingIntegral,
                   states::AeratedTank_AerationIntegral, states::AeratedTank_MixingIntegral,
                   states::AeratedTank_PermeatePumpingEnergy, states::AeratedTank_WithdrawnVolume,
                   states::OxygenController_Integral, states::SludgeSplitter_SetVolume,
                   states::AnoxicSplitter_SetVolume}) {
    EXPECT_EQ(plant_.states()[slot], 0.0) << "States " << slot;
  }
}

// A second call with the same parameters resets what the run has moved on.
TEST_F(ComputeInitialTest, SecondCallStartsTheRunAgain) {
  ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0);
  const std::vector<double> params_after(plant_.params(), plant_.params() + layout::kParamCount);
  plant_.states()[states::AnaerobicTank_M_Water] = 5.0;
  plant_.states()[states::OxygenController_Integral] = 7.0;
  plant_.prev()[0] = 9.0;
  plant_.alg()[layout::alg::WasteTimer_CycleStart] = 4.0;
  ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0);
  EXPECT_EQ(std::vector<double>(plant_.params(), plant_.params() + layout::kParamCount),
            params_after);
  EXPECT_DOUBLE_EQ(plant_.states()[states::AnaerobicTank_M_Water], 1e9);
  EXPECT_EQ(plant_.states()[states::OxygenController_Integral], 0.0);
  EXPECT_EQ(plant_.prev()[0], 4.0);
}

struct Received {
  void* context;
  int32_t type;
  std::string text;
};
std::vector<Received> g_received;
void RecordingCallback(void* context, int32_t type, const char* text) {
  g_received.push_back({context, type, text});
}

TEST_F(ComputeInitialTest, HandsTheInstanceHostSlotsToTheServices) {
  int context = 0;
  plant_->HostContext = &context;
  plant_->HostMessage = RecordingCallback;
  g_received.clear();

  ::testing::internal::CaptureStdout();
  ASSERT_EQ(plant::ComputeInitial(plant_.get()), 0);
  frame::ReportMessage(frame::kWarning, "after initial");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].context, &context);
  EXPECT_EQ(g_received[0].type, frame::kWarning);
  EXPECT_EQ(g_received[0].text, "after initial");
}

// Nothing is validated: a zero yield gives non-finite coefficients and the
// call still succeeds.
TEST_F(ComputeInitialTest, ZeroYieldIsAcceptedWithoutMessage) {
  plant_.params()[params::Y_H] = 0.0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(plant::ComputeInitial(plant_.get()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(
      std::isinf(plant_.params()[params::AnaerobicTank_Stoich + kComponentCount * 3 + comp::S_F]));
}

// The record the kernel receives carries these entry points, not stand-ins,
// each in the verified floating-point environment.
TEST(PlantLibraryTest, RecordCarriesThePlantEntryPoints) {
  PlantInstance plant;
  using frame::InVerifiedFpEnvironment;
  EXPECT_EQ(plant->ComputeInitial, &InVerifiedFpEnvironment<plant::ComputeInitial>);
  EXPECT_EQ(plant->ComputeState, &InVerifiedFpEnvironment<plant::ComputeState>);
  EXPECT_EQ(plant->ComputeOutput, &InVerifiedFpEnvironment<plant::ComputeOutput>);
  EXPECT_EQ(plant->ComputeFinal, &InVerifiedFpEnvironment<plant::ComputeFinal>);
  EXPECT_EQ(std::u16string(frame::kModelLibrary.identifier), u"Zephal.NXLE.Model._Nerola3_");
  EXPECT_EQ(plant->InputVars, nullptr);
  EXPECT_EQ(plant->OutputVars, nullptr);
}

}  // namespace
}  // namespace nerola::testing
