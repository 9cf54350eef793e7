// A DLL that imports one system DLL more than the plug-ins may (see
// CMakeLists.txt): the import check must fail on it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" __declspec(dllexport) int DesktopIsThere() { return GetDesktopWindow() != nullptr; }
