// The plug-in record byte by byte, as the kernel sees it: its size, where each
// field lands, and what a fresh record from Create holds. Built and run in the
// 32-bit build too, where the offsets are the kernel's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/calcvar/loaded_plugin.h"

namespace nerola::testing {
namespace {

struct Layout {
  std::size_t size;
  std::size_t value;
  std::size_t compute;
  std::size_t host_context;
  std::size_t host_get_value;
  std::size_t kernel_area;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr Layout kLayout = {24, 0, 8, 12, 16, 20};
#else
constexpr Layout kLayout = {40, 0, 8, 16, 24, 32};
#endif

template <typename T>
T ReadAt(const CalcVarInstance& record, std::size_t offset) {
  T field;
  std::memcpy(&field, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof field);
  return field;
}

double AnswerNothing(void*, const char16_t*) { return 0.0; }

// Fields written through the struct are found at the kernel's offsets.
TEST(CalcVarRecordLayout, FieldsSitAtTheKernelsOffsets) {
  static_assert(sizeof(CalcVarInstance) == kLayout.size);
  const CalcVarPlugin& plugin = LoadCalcVarPluginOf("MLSS_Aerob");
  ASSERT_EQ(plugin.error, "");
  CalcVarRecord record(plugin.create());
  ASSERT_NE(record, nullptr);

  int context = 0;
  const uintptr_t kKernelPattern = static_cast<uintptr_t>(0x5AC3F00Du);
  record->Value = 1234.5678;
  record->HostContext = &context;
  record->HostGetValue = &AnswerNothing;
  record->KernelArea[0] = kKernelPattern;

  EXPECT_EQ(ReadAt<double>(*record, kLayout.value), 1234.5678);
  EXPECT_EQ(ReadAt<CalcVarComputeFunction>(*record, kLayout.compute), record->Compute);
  EXPECT_EQ(ReadAt<void*>(*record, kLayout.host_context), &context);
  EXPECT_EQ(ReadAt<HostGetValueFunction>(*record, kLayout.host_get_value), &AnswerNothing);
  EXPECT_EQ(ReadAt<uintptr_t>(*record, kLayout.kernel_area), kKernelPattern);
}

class FreshRecordTest : public ::testing::TestWithParam<calcvar::CatalogEntry> {};

// Create sets Compute and nothing else: every other byte is zero.
TEST_P(FreshRecordTest, HoldsOnlyTheComputeFunction) {
  const CalcVarPlugin& plugin = LoadCalcVarPlugin(GetParam().file_stem);
  ASSERT_EQ(plugin.error, "");
  CalcVarRecord record(plugin.create());
  ASSERT_NE(record, nullptr);

  const CalcVarComputeFunction compute = ReadAt<CalcVarComputeFunction>(*record, kLayout.compute);
  EXPECT_NE(compute, nullptr);
  EXPECT_EQ(compute, record->Compute);

  const auto* bytes = reinterpret_cast<const unsigned char*>(record.get());
  for (std::size_t i = 0; i < kLayout.size; ++i) {
    const bool in_compute = i >= kLayout.compute && i < kLayout.compute + sizeof compute;
    if (!in_compute) {
      EXPECT_EQ(bytes[i], 0u) << "byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, FreshRecordTest, ::testing::ValuesIn(calcvar::kCatalog),
                         [](const auto& info) { return std::string(info.param.variable); });

}  // namespace
}  // namespace nerola::testing
