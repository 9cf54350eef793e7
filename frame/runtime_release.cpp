// Gives back at unload what the statically linked C++ runtime takes at load.
//
// A Windows DLL carries its own copy of libstdc++, whose start-up allocates
// the emergency pool for exceptions thrown when memory runs out (some kB)
// and never frees it: a kernel that loads and unloads a library once per run
// would grow by that much every run. The runtime's own release of that pool
// runs here when the DLL is unloaded (or the process ends). Elsewhere the C++
// runtime is a shared library of the process, whose pool is not ours to free.

// Any library header: it tells which C++ runtime this is (__GLIBCXX__).
#include <version>

#if defined(_WIN32) && defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace nerola::frame {
namespace {

struct ReleaseRuntimeAtUnload {
  ReleaseRuntimeAtUnload() = default;
  ReleaseRuntimeAtUnload(const ReleaseRuntimeAtUnload&) = delete;
  ReleaseRuntimeAtUnload& operator=(const ReleaseRuntimeAtUnload&) = delete;
  ~ReleaseRuntimeAtUnload() { __gnu_cxx::__freeres(); }
};

const ReleaseRuntimeAtUnload release_runtime_at_unload;

}  // namespace
}  // namespace nerola::frame

#endif
