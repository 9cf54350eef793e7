#include "frame/services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nerola::frame {
namespace {

constexpr size_t kMathErrorTextBytes = 1024;

// Library-wide state: one set per loaded library, shared by its instances.
struct HostServices {
  void* context = nullptr;
  HostMessageFunction callback = nullptr;
  uintptr_t entries[kHostEntryCount] = {};
};

HostServices g_host;
char g_math_error_text[kMathErrorTextBytes] = "";

// The held data folder: a copy of the empty text from load on.
char* NewCopy(const char* text) {
  const size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}
char* g_data_folder = NewCopy("");

// The held copy lives until the library is unloaded.
struct DataFolderRelease {
  ~DataFolderRelease() { std::free(g_data_folder); }
} g_data_folder_release;

const char* PrefixFor(int32_t type) {
  switch (type) {
    case kInfo:
      return "I | ";
    case kWarning:
      return "W | ";
    case kError:
      return "E | ";
    default:
      return "? | ";
  }
}

const char* FormatFor(int32_t kind) {
  switch (kind) {
    case kDomain:
      return "Argument domain error: %s(%g, %g)";
    case kSingularity:
      return "Argument singularity: %s(%g, %g)";
    case kOverflow:
      return "Overflow range error: %s(%g, %g)";
    case kUnderflow:
      return "The result is too small to be represented: %s(%g, %g)";
    default:
      return "Unknown error type: %s(%g, %g)";
  }
}

}  // namespace

void SetHostServices(void* context, HostMessageFunction callback,
                     const uintptr_t (&entries)[kHostEntryCount]) {
  g_host.context = context;
  g_host.callback = callback;
  for (int i = 0; i < kHostEntryCount; ++i) g_host.entries[i] = entries[i];
}

double ReportMessage(int32_t type, const char* text) {
  // A callback without a context is not called: both must be set.
  if (g_host.context != nullptr && g_host.callback != nullptr) {
    g_host.callback(g_host.context, type, text);
  } else {
    std::fputs(PrefixFor(type), stdout);
    std::printf("%s\n", text);
  }
  return 0.0;
}

int ReportMathError(const MathErrorRecord& record) {
  // Format strings come from the fixed table above, never from outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(g_math_error_text, sizeof g_math_error_text, FormatFor(record.kind), record.name,
                record.arg1, record.arg2);
#pragma GCC diagnostic pop
  ReportMessage(kError, g_math_error_text);
  return 1;
}

const char* SetDataFolder(const char* folder) {
  std::free(g_data_folder);
  g_data_folder = NewCopy(folder != nullptr ? folder : "");
  return g_data_folder;
}

const char* DataFolder() { return g_data_folder; }

}  // namespace nerola::frame
