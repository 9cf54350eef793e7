// The loader wrapper opens a built library and finds its exports; each way
// of failing throws LoadError naming the file and what went wrong, with the
// system's own reason when the system refused the file.
#include "host/loading/dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/built_library.h"

namespace nerola::testing {
namespace {

using host::DynamicLibrary;
using host::LoadError;

constexpr char kLibrary[] = "_Feed_Town_1_";

TEST(DynamicLibraryTest, OpensABuiltLibraryAndFindsItsExports) {
  const DynamicLibrary library(LibraryFile(kLibrary));
  for (const char* name : {"_SetPath", "_GetID", "_Create"}) {
    EXPECT_NE(library.Symbol(name), nullptr) << name;
  }
}

// A file that exists but is no library: the system refuses it.
std::filesystem::path NotALibrary() {
  const std::filesystem::path file = std::filesystem::path(NEROLA_SCRATCH_DIR) /
                                     (std::string("not_a_library") + host::kSharedLibrarySuffix);
  std::ofstream(file) << "plain text, no library\n";
  return file;
}

struct FailureCase {
  const char* what;
  std::function<std::filesystem::path()> file;
  const char* symbol;    // looked up after opening, or null
  std::string expected;  // the message after the file's name
  bool system_reason;    // the system's own text follows `expected`
};

class DynamicLibraryFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DynamicLibraryFailureTest, ThrowsLoadErrorNamingTheFileAndTheReason) {
  const FailureCase& c = GetParam();
  const std::filesystem::path file = c.file();
  try {
    const DynamicLibrary library(file);
    if (c.symbol != nullptr) library.Symbol(c.symbol);
    FAIL() << "no LoadError";
  } catch (const LoadError& e) {
    const std::string message = e.what();
    const std::string head = file.string() + ": " + c.expected;
    if (c.system_reason) {
      EXPECT_EQ(message.substr(0, head.size()), head);
      EXPECT_GT(message.size(), head.size()) << "no reason given: " << message;
    } else {
      EXPECT_EQ(message, head);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DynamicLibraryFailureTest,
    ::testing::Values(FailureCase{"MissingFile", [] { return LibraryFile("_No_Such_Library_"); },
                                  nullptr, "library file not found", false},
                      FailureCase{"NotALibrary", NotALibrary, nullptr,
                                  "cannot load library: ", true},
                      FailureCase{"MissingExport", [] { return LibraryFile(kLibrary); },
                                  "_ComputeState", "missing export '_ComputeState'", false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace nerola::testing
