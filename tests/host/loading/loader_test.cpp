// The loader names the file and what is wrong with it: one broken fixture
// library per failure mode.
#include "host/loading/loader.h"

#include <gtest/gtest.h>

#include "host/loading/plant_instance.h"
#include "tests/host/test_support.h"

namespace nerola::host {
namespace {

using testing::FixtureDir;

// Loading checks the library's identifier, while the array counts can only be checked on a record,
// so Create must also succeed before its size is compared with the layout.
TEST(Loader, LoadsThePlantLibraryAndChecksItsRecord) {
  const ModelLibraryHandle library(testing::LibraryDir(), kPlantLibraryName, plant::kArrayCounts);
  EXPECT_EQ(library.identifier(), "Zephal.NXLE.Model._Nerola3_");
  const ModelInstance* record = library.Create();
  EXPECT_EQ(record->NAlgVars, layout::kAlgVarCount);
}

struct LoadFailure {
  const char* folder;
  bool fails_on_create;  // the library loads; its record is wrong
  const char* expected;  // part of the message besides the file name
};

class LoaderFailure : public ::testing::TestWithParam<LoadFailure> {};

// Both stages run inside one try block, so a LoadError from the constructor or from Create meets
// the same message checks; an exception of another type fails the test.
TEST_P(LoaderFailure, NamesTheFileAndTheFault) {
  const LoadFailure& c = GetParam();
  const std::string file = (FixtureDir(c.folder) / "_Nerola3_.so").string();
  try {
    const ModelLibraryHandle library(FixtureDir(c.folder), kPlantLibraryName, plant::kArrayCounts);
    // Reached only when the constructor did not throw. The fatal assertion ends a case that should
    // have failed at loading before Create is called.
    ASSERT_TRUE(c.fails_on_create) << "loaded a broken library";
    library.Create();
    FAIL() << "created a record of the wrong size";
  } catch (const LoadError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
}

// The first three cases fail in the constructor. wrong_count loads, then Create finds 1860
// parameters where plant::kArrayCounts asks for 1861.
INSTANTIATE_TEST_SUITE_P(
    Modes, LoaderFailure,
    ::testing::Values(LoadFailure{"no_such_folder", false, "library file not found"},
                      LoadFailure{"no_create", false, "missing export '_Create'"},
                      LoadFailure{"wrong_id", false,
                                  "wrong identifier 'Zephal.NXLE.Model._Nerola2_', expected "
                                  "'Zephal.NXLE.Model._Nerola3_'"},
                      LoadFailure{"wrong_count", true, "NParams is 1860, expected 1861"}));

// The same file is opened twice with only the expected identifier changed, so the second failure
// can come from nothing but the identifier.
TEST(Loader, ChecksThePlugInIdentifier) {
  const std::string stem = "Nerola3.Dynamic.CalcVar.Inflow";
  EXPECT_NO_THROW(CalcVarLibraryHandle(testing::LibraryDir(), stem, "Zephal.NXLE.CalcVar.Inflow"));
  try {
    CalcVarLibraryHandle(testing::LibraryDir(), stem, "Zephal.NXLE.CalcVar.Outflow");
    FAIL() << "accepted a wrong identifier";
  } catch (const LoadError& e) {
    // The fault must follow the file name directly, which ties the two together in the message.
    EXPECT_NE(std::string(e.what()).find(stem + ".so: wrong identifier"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace nerola::host
