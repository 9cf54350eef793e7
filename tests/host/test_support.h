// Shared helpers of the host tests: fixture folders, a scratch folder per
// test, a small description built in code.
#ifndef NEROLA_TESTS_HOST_TEST_SUPPORT_H
#define NEROLA_TESTS_HOST_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/description/description.h"
#include "plant/symbols.h"

namespace nerola::testing {

namespace fs = std::filesystem;

inline fs::path FixtureDir(const std::string& name) {
  return fs::path(NEROLA_HOST_FIXTURES) / name;
}

inline fs::path LibraryDir() {
  const char* dir = std::getenv("NEROLA_LIB_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

// A fresh, empty folder named after the running test, inside the build
// folder: two builds (two presets, two checkouts) testing at once must not
// share it.
inline fs::path ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path dir = fs::path(NEROLA_HOST_SCRATCH) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline host::SlotValue Value(const std::string& name, double value) {
  const symbols::Symbol* symbol = symbols::Find(name);
  EXPECT_NE(symbol, nullptr) << name;
  return host::SlotValue{symbol, value, {}};
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_TEST_SUPPORT_H
