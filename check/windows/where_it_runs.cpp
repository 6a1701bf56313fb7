#include "check/windows/where_it_runs.h"

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {

Elevation ThisProcessElevation() {
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return Elevation::kNotKnown;
  const win32::ScopedKernelHandle token(opened);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return Elevation::kNotKnown;
  }
  return elevation.TokenIsElevated != 0 ? Elevation::kYes : Elevation::kNo;
}

std::u16string ProcessArchitecture() {
#ifdef _WIN64
  return u"x64";
#else
  BOOL wow64 = FALSE;
  if (::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64) {
    return u"x86 on 64-bit Windows (WOW64: names under System32 reach SysWOW64)";
  }
  return u"x86";
#endif
}

}  // namespace kolvar::check
