// GoogleTest's customisation point, for the Windows build only. Its generic
// Notification is made of std::mutex and std::condition_variable, which the
// win32 threading runtime of mingw-w64 lacks (the libraries are built with
// that runtime, see cmake/mingw-w64-i686.cmake); this one is a Windows event.
// Everything else of GoogleTest's threading already uses Windows' own
// primitives.
#ifndef NEROLA_TESTS_GTEST_WIN32_CUSTOM_PORT_H
#define NEROLA_TESTS_GTEST_WIN32_CUSTOM_PORT_H

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal
#endif  // _WIN32

#endif  // NEROLA_TESTS_GTEST_WIN32_CUSTOM_PORT_H
