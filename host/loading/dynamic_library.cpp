/*
 * Owns one handle to a loaded library from construction until destruction or a move. The
 * constructor either gets a handle or throws, and a moved-from object holds null, which Close
 * skips, so a handle is closed once. Addresses from Symbol are usable only while the library stays
 * loaded.
 */
#include "host/loading/dynamic_library.h"

#include <utility>

#include "host/loading/native_library.h"

namespace nerola::host {
DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) : path_(path) {
  // An explicit path never goes through the loader's search list; a relative
  // one is made explicit so the loader does not search either.
  std::filesystem::path explicit_path = path;
  if (!explicit_path.has_parent_path()) explicit_path = std::filesystem::path(".") / path;
  // Tested first so that a missing file gets its own plain message rather than the loader's
  // reason.
  if (!std::filesystem::exists(explicit_path)) {
    throw LoadError(native::Printable(path) + ": library file not found");
  }
  std::string reason;
  handle_ = native::Open(explicit_path, reason);
  if (handle_ == nullptr) {
    throw LoadError(native::Printable(path) + ": cannot load library: " + reason);
  }
}

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  // Without this test a self-move would close the very handle it is meant to keep.
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* DynamicLibrary::Symbol(const char* name) const {
  void* address = native::Find(handle_, name);
  // A null address counts as missing, so callers need no check of their own.
  if (address == nullptr) {
    throw LoadError(native::Printable(path_) + ": missing export '" + name + "'");
  }
  return address;
}

void DynamicLibrary::Close() noexcept {
  if (handle_ != nullptr) native::Close(handle_);
  handle_ = nullptr;
}

}  // namespace nerola::host
