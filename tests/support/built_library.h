// The built libraries as the tests find them: <stem> plus the platform's
// suffix in the folder that NEROLA_LIB_DIR names. Each file is opened once
// per process and never closed, so entry points and the library's own state
// (its data folder, its registries) stay valid, and reachable for the leak
// checker, until the process ends.
#ifndef NEROLA_TESTS_SUPPORT_BUILT_LIBRARY_H
#define NEROLA_TESTS_SUPPORT_BUILT_LIBRARY_H

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "host/loading/dynamic_library.h"

namespace nerola::testing {

inline std::filesystem::path LibraryFolder() {
  const char* folder = std::getenv("NEROLA_LIB_DIR");
  return folder != nullptr ? folder : ".";
}

inline std::filesystem::path LibraryFile(std::string_view stem) {
  return LibraryFolder() / (std::string(stem) + host::kSharedLibrarySuffix);
}

struct BuiltLibrary {
  std::string path;
  std::string error;                             // empty when opened
  const host::DynamicLibrary* opened = nullptr;  // null when not

  // The export's address, or null with `error` naming the export.
  template <typename Function>
  Function Find(const char* name, std::string& error) const {
    try {
      return opened->Get<Function>(name);
    } catch (const host::LoadError& e) {
      error = e.what();
      return nullptr;
    }
  }
};

inline const BuiltLibrary& OpenBuiltLibrary(std::string_view stem) {
  // Never destroyed: closing a library at exit would drop its state before
  // the leak checker looks.
  static auto& cache = *new std::map<std::string, BuiltLibrary, std::less<>>();
  auto [it, inserted] = cache.try_emplace(std::string(stem));
  BuiltLibrary& lib = it->second;
  if (!inserted) return lib;
  const std::filesystem::path file = LibraryFile(stem);
  lib.path = file.string();
  try {
    lib.opened = new host::DynamicLibrary(file);
  } catch (const host::LoadError& e) {
    lib.error = e.what();
  }
  return lib;
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_SUPPORT_BUILT_LIBRARY_H
