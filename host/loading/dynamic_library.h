// A loaded shared library: opened by explicit path, symbol lookup that names
// the file and the missing symbol, closed when the handle goes. The same
// class on POSIX (dlopen) and on Windows (LoadLibraryW), so the host and the
// tests load the libraries the same way on either platform.
#ifndef NEROLA_HOST_LOADING_DYNAMIC_LIBRARY_H
#define NEROLA_HOST_LOADING_DYNAMIC_LIBRARY_H

#include <filesystem>
#include <stdexcept>
#include <string>

// The build system passes the platform's file suffix of a shared library
// (".so", ".dll"), so no caller writes it by hand.
#ifndef NEROLA_SHARED_LIBRARY_SUFFIX
#error "NEROLA_SHARED_LIBRARY_SUFFIX must be defined (link nerola_dynamic_library)"
#endif

namespace nerola::host {

inline constexpr char kSharedLibrarySuffix[] = NEROLA_SHARED_LIBRARY_SUFFIX;

// A library that cannot be opened, lacks an export or is not what it claims
// to be. The message names the file.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DynamicLibrary {
 public:
  // Opens `path` as given (no search path): throws LoadError naming the file
  // and, when the system refuses it, the system's reason.
  explicit DynamicLibrary(const std::filesystem::path& path);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported symbol; throws LoadError naming the symbol
  // and the file when it is missing.
  void* Symbol(const char* name) const;

  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  void Close() noexcept;
  std::filesystem::path path_;
  void* handle_ = nullptr;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOADING_DYNAMIC_LIBRARY_H
