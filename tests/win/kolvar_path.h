// Where the tests find the program they start or read: KOLVAR_EXE names it
// (CTest sets it to the shipped program of the tree's architecture), else
// Kolvar.exe beside the test.
#pragma once

#include <stdexcept>
#include <string>

#include "win32/windows_api.h"

namespace kolvar::testing {

inline std::wstring Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// The running test's own path, however long.
inline std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) throw std::runtime_error("own path longer than the system allows");
    path.resize(path.size() * 2);  // filled the buffer: it may have been cut short
  }
}

inline std::wstring KolvarPath() {
  std::wstring path = Environment(L"KOLVAR_EXE");
  if (path.empty()) {
    path = OwnPath();
    path = path.substr(0, path.rfind(L'\\') + 1) + L"Kolvar.exe";
  }
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

}  // namespace kolvar::testing
