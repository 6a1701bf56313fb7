// Starts a program the way a shortcut set to "minimised" or "maximised"
// would: STARTF_USESHOWWINDOW with the chosen show mode, no console, and the
// rest of this program's own command line passed on literally. Ends with the
// child's exit code. Usage: launch_with_show min|max|normal program [args...]
#include <string>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace {

// Exit codes of the launcher itself, out of the way of the child's.
constexpr int kUsage = 120;
constexpr int kNotStarted = 121;
constexpr int kTimedOut = 122;
constexpr DWORD kChildTimeoutMs = 20000;  // under the test's own limit per run

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Skips one command-line token as the system splits the program name:
// a quoted run up to the next quote, otherwise up to a blank.
const wchar_t* SkipToken(const wchar_t* at) {
  if (*at == L'"') {
    ++at;
    while (*at && *at != L'"') ++at;
    if (*at) ++at;
  } else {
    while (*at && !IsBlank(*at)) ++at;
  }
  return at;
}

const wchar_t* SkipBlanks(const wchar_t* at) {
  while (IsBlank(*at)) ++at;
  return at;
}

bool ShowMode(const std::wstring& name, WORD* show) {
  if (name == L"min") *show = SW_SHOWMINIMIZED;
  else if (name == L"max") *show = SW_SHOWMAXIMIZED;
  else if (name == L"normal") *show = SW_SHOWNORMAL;
  else return false;
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* mode_start = SkipBlanks(SkipToken(::GetCommandLineW()));
  const wchar_t* mode_end = SkipToken(mode_start);
  WORD show = SW_SHOWNORMAL;
  if (!ShowMode(std::wstring(mode_start, mode_end), &show)) return kUsage;
  std::wstring child_line = SkipBlanks(mode_end);
  if (child_line.empty()) return kUsage;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION info{};
  // No application name: the child is found from its command line, as a shell would.
  if (!::CreateProcessW(nullptr, child_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return kNotStarted;
  }
  kolvar::win32::ScopedKernelHandle process(info.hProcess);
  kolvar::win32::ScopedKernelHandle thread(info.hThread);
  if (::WaitForSingleObject(process.get(), kChildTimeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), kTimedOut);
    return kTimedOut;
  }
  DWORD exit_code = kNotStarted;
  ::GetExitCodeProcess(process.get(), &exit_code);
  return static_cast<int>(exit_code);
}
