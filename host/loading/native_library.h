// The platform's own calls behind DynamicLibrary, one source per platform
// (native_library_posix.cpp, native_library_windows.cpp), so the class
// itself is the same everywhere. Internal to nerola_dynamic_library.
#ifndef NEROLA_HOST_LOADING_NATIVE_LIBRARY_H
#define NEROLA_HOST_LOADING_NATIVE_LIBRARY_H

#include <filesystem>
#include <string>

namespace nerola::host::native {

// Opens an existing library file by a path with a folder in it (so without
// a search): the handle, or null with the system's reason in `reason`.
void* Open(const std::filesystem::path& path, std::string& reason);

// The address of an exported symbol, or null.
void* Find(void* handle, const char* name);

void Close(void* handle);

// The path as UTF-8 text for messages: on Windows the narrow conversion would
// fail on a name outside the code page.
std::string Printable(const std::filesystem::path& path);

}  // namespace nerola::host::native

#endif  // NEROLA_HOST_LOADING_NATIVE_LIBRARY_H
