#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max stay usable
#endif
#include <windows.h>

#include <system_error>

#include "host/loading/native_library.h"

namespace nerola::host::native {
namespace {

std::string Utf8(const wchar_t* text, int length) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
  }
  return utf8;
}

// The system's own text for an error code, with the code itself: the text
// alone can be vague ("The specified module could not be found.").
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Utf8(text, static_cast<int>(length)) : std::string();
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  // Some texts hold an insert for the file's name ("%1 is not a valid Win32
  // application."). Letting the system fill inserts in is unsafe (a text of
  // another shape would read arguments it was never given), so the insert
  // becomes a plain word; the message names the file at its start anyway.
  for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1")) {
    message.replace(at, 2, "the file");
  }
  if (message.empty()) message = "unknown error";
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

// LoadLibraryW searches its list even for a relative path with a folder in
// it, so the path is made absolute first. The thread's error mode keeps the
// system from showing a dialog box about a damaged file or a missing
// dependency; the caller reports those.
void* Open(const std::filesystem::path& path, std::string& reason) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE module = LoadLibraryW(error ? path.c_str() : absolute.c_str());
  const DWORD code = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) reason = SystemMessage(code);
  return reinterpret_cast<void*>(module);
}

void* Find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

std::string Printable(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace nerola::host::native
