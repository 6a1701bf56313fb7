// Where the tests find the program they start or read: KOLVAR_EXE names it
// (CTest sets it to the shipped program of the tree's architecture), else
// Kolvar.exe beside the test.
#pragma once

#include <string>

#include "win32/windows_api.h"

namespace kolvar::test {

inline std::wstring Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

inline std::wstring KolvarPath() {
  std::wstring path = Environment(L"KOLVAR_EXE");
  if (path.empty()) {
    const std::u16string own = win32::OwnProgramPath();
    path.assign(own.begin(), own.end());
    path = path.substr(0, path.rfind(L'\\') + 1) + L"Kolvar.exe";
  }
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

}  // namespace kolvar::test
