// Windows looks for a DLL outside its KnownDLLs list in the program's folder
// first. Wine takes its own builtin DLL by default; this makes it look for
// native ones first, as Windows does, for a few names in one program (by
// file name), for as long as it lives. Wine reads this order where a
// process starts, from the WINEDLLOVERRIDES it was started with or from its
// registry; a Windows program can set only the latter for a child, in
// Wine's per-program key. Nothing is done on Windows.
#pragma once

#include <string>
#include <vector>

#include "tests/support/system.h"
#include "win32/windows_api.h"

namespace kolvar::test {

class NativeFirst {
 public:
  // `program`: a file name such as "Kolvar.exe"; `dlls`: names such as "version.dll".
  NativeFirst(const std::wstring& program, const std::vector<std::wstring>& dlls)
      : key_(L"Software\\Wine\\AppDefaults\\" + program) {
    if (!UnderWine()) return;
    HKEY overrides = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS) {
      return;
    }
    static constexpr wchar_t kOrder[] = L"native,builtin";
    for (const std::wstring& dll : dlls) {
      const std::wstring name = dll.substr(0, dll.rfind(L'.'));  // without ".dll"
      ::RegSetValueExW(overrides, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kOrder),
                       sizeof kOrder);
    }
    ::RegCloseKey(overrides);
    made_ = true;
  }
  ~NativeFirst() {
    if (made_) ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  }
  NativeFirst(const NativeFirst&) = delete;
  NativeFirst& operator=(const NativeFirst&) = delete;

 private:
  std::wstring key_;
  bool made_ = false;
};

}  // namespace kolvar::test
