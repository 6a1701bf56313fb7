// Where the tests find the program: the build puts Kolvar.exe beside them.
#pragma once

#include <string>

#include "win32/windows_api.h"

namespace kolvar::testing {

inline std::wstring KolvarPath() {
  wchar_t self[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  const std::wstring path(self, length);
  return path.substr(0, path.rfind(L'\\') + 1) + L"Kolvar.exe";
}

}  // namespace kolvar::testing
