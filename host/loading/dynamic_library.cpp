#include "host/loading/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace nerola::host {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) : path_(path) {
  // An explicit path never goes through the loader's search list; a relative
  // one is made explicit so dlopen does not search either.
  std::filesystem::path explicit_path = path;
  if (!explicit_path.has_parent_path()) explicit_path = std::filesystem::path(".") / path;
  if (!std::filesystem::exists(explicit_path)) {
    throw LoadError(path.string() + ": library file not found");
  }
  handle_ = dlopen(explicit_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw LoadError(path.string() + ": cannot load library: " + (reason ? reason : "unknown"));
  }
}

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* DynamicLibrary::Symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    throw LoadError(path_.string() + ": missing export '" + name + "'");
  }
  return address;
}

void DynamicLibrary::Close() noexcept {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace nerola::host
