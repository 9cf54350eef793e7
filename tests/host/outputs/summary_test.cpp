// The summary's list of calculated variables, from which the report draws
// its plots of them.
#include "host/outputs/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "calcvar/catalog.h"

namespace nerola::host {
namespace {

TEST(Summary, ListsEveryCalculatedVariableWithItsLabelUnitAndFormula) {
  const nlohmann::json list = SummaryJson("default", {})["calculated_variables"];
  ASSERT_EQ(list.size(), calcvar::kCatalogSize);
  for (std::size_t i = 0; i < calcvar::kCatalogSize; ++i) {
    const calcvar::CatalogEntry& entry = calcvar::kCatalog[i];
    SCOPED_TRACE(std::string(entry.variable));
    EXPECT_EQ(list[i]["name"], std::string(entry.variable));
    EXPECT_EQ(list[i]["unit"], std::string(entry.unit));
    EXPECT_FALSE(list[i]["label"].get<std::string>().empty());
    // The page picks its plots' series by these names: each family has one.
    EXPECT_FALSE(list[i]["formula"].get<std::string>().empty());
  }
}

}  // namespace
}  // namespace nerola::host
