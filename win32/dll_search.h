// Where the program's process looks for a DLL that is loaded by name after
// it starts: in the system folder, not beside the program or in the current
// folder, where whoever can write there could leave a DLL of a system DLL's
// name to run with the rights of whoever started the program.
#pragma once

#include "win32/windows_api.h"

namespace kolvar::win32 {

// kernel32 as the step finds it: each function looked up at run time, null
// where the system lacks it. A test stands in for an older system with a
// kernel32 of its own.
struct SystemKernel32 {
  template <typename Function>
  static Function Find(const char* name) {
    return Kernel32Function<Function>(name);
  }
};

// Taken first thing, before anything can load a DLL on demand. Where the
// system has SetDefaultDllDirectories (Windows 8 on, and Vista and 7 with
// update KB2533623), every later load by name searches the system folder
// only. Where it has only SetDllDirectoryW (XP SP1 on), the current folder
// leaves the search; the program's folder cannot be taken out there. Windows
// 2000 has neither, and nothing changes. Both are looked up at run time.
template <typename Kernel32 = SystemKernel32>
void RestrictDllSearchToSystemFolder() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);
  const auto set_default_directories =
      Kernel32::template Find<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
  if (set_default_directories != nullptr && set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return;
  }
  const auto set_dll_directory =
      Kernel32::template Find<SetDllDirectoryFunction>("SetDllDirectoryW");
  if (set_dll_directory != nullptr) set_dll_directory(L"");  // "": no current folder
}

}  // namespace kolvar::win32
