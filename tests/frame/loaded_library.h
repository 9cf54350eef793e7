// Test access to a built model library: loads <name> from the build's library
// folder (once per process, never unloaded, so entry points stay valid) and
// calls its exports the way the kernel does.
#ifndef NEROLA_TESTS_FRAME_LOADED_LIBRARY_H
#define NEROLA_TESTS_FRAME_LOADED_LIBRARY_H

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "frame/model_instance.h"
#include "tests/support/built_library.h"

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

inline const ModelLibraryExports& LoadModelLibrary(const std::string& name) {
  static std::map<std::string, ModelLibraryExports> loaded;
  auto [it, inserted] = loaded.try_emplace(name);
  ModelLibraryExports& lib = it->second;
  if (!inserted) return lib;
  const BuiltLibrary& built = OpenBuiltLibrary(name);
  lib.path = built.path;
  lib.error = built.error;
  if (built.opened == nullptr) return lib;
  lib.set_path = built.Find<SetPathFunction>("_SetPath", lib.error);
  lib.get_id = built.Find<GetIDFunction>("_GetID", lib.error);
  lib.create = built.Find<CreateFunction>("_Create", lib.error);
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
