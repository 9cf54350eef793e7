// The catalog the host reads and the plug-ins the build makes come from one
// list (calcvar/catalog.def), read by the compiler and by CMake's own
// pattern; these tests hold the two readings together: every catalog entry
// was built under its file name and reports its identifier, and nothing else
// was built.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/calcvar/loaded_plugin.h"

namespace nerola::testing {
namespace {

class CatalogEntryTest : public ::testing::TestWithParam<calcvar::CatalogEntry> {};

TEST_P(CatalogEntryTest, WasBuiltAndReportsItsIdentifier) {
  const calcvar::CatalogEntry& entry = GetParam();
  const std::filesystem::path file = LibraryFile(entry.file_stem);
  ASSERT_TRUE(std::filesystem::exists(file)) << file;

  const CalcVarPlugin& plugin = LoadCalcVarPlugin(entry.file_stem);
  ASSERT_EQ(plugin.error, "");
  EXPECT_EQ(Narrow(plugin.get_id()), Narrow(entry.identifier));
}

INSTANTIATE_TEST_SUITE_P(Catalog, CatalogEntryTest, ::testing::ValuesIn(calcvar::kCatalog),
                         [](const auto& info) { return std::string(info.param.variable); });

TEST(CalcVarCatalog, EveryBuiltPluginIsInTheCatalog) {
  std::set<std::string> catalogued;
  for (const calcvar::CatalogEntry& entry : calcvar::kCatalog) {
    catalogued.insert(LibraryFile(entry.file_stem).filename().string());
  }
  std::set<std::string> built;
  for (const auto& item : std::filesystem::directory_iterator(LibraryFolder())) {
    const std::string name = item.path().filename().string();
    if (name.find(".CalcVar.") != std::string::npos &&
        item.path().extension() == host::kSharedLibrarySuffix) {
      built.insert(name);
    }
  }
  EXPECT_EQ(built, catalogued);
}

}  // namespace
}  // namespace nerola::testing
