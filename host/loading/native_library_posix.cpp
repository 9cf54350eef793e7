/*
 * Carries out the platform calls behind DynamicLibrary with the dlfcn functions.
 */
#include <dlfcn.h>

#include "host/loading/native_library.h"

namespace nerola::host::native {

void* Open(const std::filesystem::path& path, std::string& reason) {
  // RTLD_NOW makes an unresolved symbol fail here, with a reason; RTLD_LOCAL keeps one library's
  // _Create from serving another's references.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    reason = text != nullptr ? text : "unknown";
  }
  return handle;
}

void* Find(void* handle, const char* name) {
  dlerror();
  return dlsym(handle, name);
}

void Close(void* handle) { dlclose(handle); }

std::string Printable(const std::filesystem::path& path) { return path.string(); }

}  // namespace nerola::host::native
