// What the Windows tests ask of the system they run on: Wine or Windows,
// and whether a 32-bit test runs on 64-bit Windows (WOW64).
#pragma once

#include "win32/windows_api.h"

namespace kolvar::test {

inline bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A 32-bit process on 64-bit Windows, which System32 and the registry
// redirect.
inline bool Is32BitOn64BitWindows() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace kolvar::test
