// Test access to a built model library: loads <name>.so from the folder in
// NEROLA_LIB_DIR (once per process, never unloaded, so entry points stay
// valid) and calls its exports the way the kernel does.
#ifndef NEROLA_TESTS_FRAME_LOADED_LIBRARY_H
#define NEROLA_TESTS_FRAME_LOADED_LIBRARY_H

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "frame/model_instance.h"

namespace nerola::testing {

using SetPathFunction = const char* (*)(const char*);
using GetIDFunction = const char16_t* (*)();
using CreateFunction = ModelInstance* (*)();

struct ModelLibraryExports {
  std::string path;
  std::string error;  // empty when loaded and all three exports found
  SetPathFunction set_path = nullptr;
  GetIDFunction get_id = nullptr;
  CreateFunction create = nullptr;
};

inline std::string LibraryFolder() {
  const char* folder = std::getenv("NEROLA_LIB_DIR");
  return folder != nullptr ? folder : ".";
}

inline const ModelLibraryExports& LoadModelLibrary(const std::string& name) {
  static std::map<std::string, ModelLibraryExports> loaded;
  auto [it, inserted] = loaded.try_emplace(name);
  ModelLibraryExports& lib = it->second;
  if (!inserted) return lib;
  lib.path = LibraryFolder() + "/" + name + ".so";
  void* handle = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    lib.error = dlerror();
    return lib;
  }
  lib.set_path = reinterpret_cast<SetPathFunction>(dlsym(handle, "_SetPath"));
  lib.get_id = reinterpret_cast<GetIDFunction>(dlsym(handle, "_GetID"));
  lib.create = reinterpret_cast<CreateFunction>(dlsym(handle, "_Create"));
  if (lib.set_path == nullptr || lib.get_id == nullptr || lib.create == nullptr) {
    lib.error = lib.path + ": an export is missing";
  }
  return lib;
}

// The kernel never releases a record; tests do, so leak checks stay useful.
struct RecordDeleter {
  void operator()(ModelInstance* r) const {
    if (r == nullptr) return;
    std::free(const_cast<char16_t*>(r->VersionTag));
    std::free(const_cast<char16_t*>(r->ModelKind));
    for (void* array : {static_cast<void*>(r->Params), static_cast<void*>(r->IndepVars),
                        static_cast<void*>(r->InputVars), static_cast<void*>(r->OutputVars),
                        static_cast<void*>(r->AlgVars), static_cast<void*>(r->States),
                        static_cast<void*>(r->Derivatives), static_cast<void*>(r->PrevVars),
                        static_cast<void*>(r->ExtraVars), r->Records20, r->Records24}) {
      std::free(array);
    }
    std::free(r);
  }
};
using Record = std::unique_ptr<ModelInstance, RecordDeleter>;

inline Record CreateRecord(const ModelLibraryExports& lib) { return Record(lib.create()); }

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_FRAME_LOADED_LIBRARY_H
