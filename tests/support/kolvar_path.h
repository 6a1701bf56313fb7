// Where the tests find the program they start or read, and the files that
// travel with them: KOLVAR_EXE names the program (the driver sets it, and
// CTest for the runs it makes on its own), else Kolvar.exe beside the test.
// KolvarCheck.exe likewise: KOLVAR_CHECK_EXE, else beside the test.
// Nothing here depends on where the tests were built, so their folder can be
// copied to another machine and run there.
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

// `/` as `\`: CTest and the build name files the Unix way.
inline std::wstring Backslashed(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// A file in the folder of the running test program, by its relative name.
inline std::wstring BesideThisProgram(const std::wstring& name) {
  const std::u16string own = win32::OwnProgramPath();
  const std::wstring path(own.begin(), own.end());
  return path.substr(0, path.rfind(L'\\') + 1) + Backslashed(name);
}

inline std::wstring KolvarPath() {
  const std::wstring path = Environment(L"KOLVAR_EXE");
  return path.empty() ? BesideThisProgram(L"Kolvar.exe") : Backslashed(path);
}

inline std::wstring KolvarCheckPath() {
  const std::wstring path = Environment(L"KOLVAR_CHECK_EXE");
  return path.empty() ? BesideThisProgram(L"KolvarCheck.exe") : Backslashed(path);
}

}  // namespace kolvar::test
