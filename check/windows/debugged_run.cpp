#include "check/windows/debugged_run.h"

#include <cstring>
#include <vector>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {
namespace {

// The loader's breakpoint in a 32-bit process on 64-bit Windows.
constexpr DWORD kWow64Breakpoint = 0x4000001F;

std::u16string DebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const std::size_t length = info.nDebugStringLength;  // the null included
  if (info.fUnicode) {
    std::vector<wchar_t> text(length + 1, L'\0');
    ::ReadProcessMemory(process, info.lpDebugStringData, text.data(), length * sizeof(wchar_t),
                        nullptr);
    return win32::FromWide(text.data());
  }
  // Windows hands a debugger that does not ask for Unicode the string in
  // the system's ANSI code page.
  std::vector<char> text(length + 1, '\0');
  ::ReadProcessMemory(process, info.lpDebugStringData, text.data(), length, nullptr);
  const int bytes = static_cast<int>(std::strlen(text.data()));
  std::vector<wchar_t> wide(static_cast<std::size_t>(bytes) + 1, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, wide.data(), bytes);
  return win32::FromWide(wide.data());
}

// The full path of the program `process` runs; empty where Windows does not say.
std::u16string ImagePath(HANDLE process) {
  std::vector<wchar_t> path(32768, L'\0');  // the longest path Windows names
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return win32::FromWide(path.data(), size);
}

}  // namespace

DebuggedRun RunDebugged(const std::u16string& program, const std::u16string& command_line,
                        const std::u16string& folder, unsigned long timeout_ms) {
  DebuggedRun run;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::u16string line = command_line;  // CreateProcessW may write to it
  if (!::CreateProcessW(win32::Wide(program), reinterpret_cast<wchar_t*>(line.data()), nullptr,
                        nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, win32::Wide(folder),
                        &startup, &info)) {
    run.start_error = ::GetLastError();
    return run;
  }
  run.started = true;
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  run.image = ImagePath(process.get());
  const DWORD began = ::GetTickCount();
  for (;;) {
    DEBUG_EVENT event{};
    const DWORD waited = ::GetTickCount() - began;
    if (waited >= timeout_ms || !::WaitForDebugEvent(&event, timeout_ms - waited)) {
      ::TerminateProcess(process.get(), 99);
      ::DebugActiveProcessStop(info.dwProcessId);
      return run;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        win32::ScopedFile(event.u.CreateProcessInfo.hFile).reset();
        break;
      case LOAD_DLL_DEBUG_EVENT:
        win32::ScopedFile(event.u.LoadDll.hFile).reset();
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        run.debug_output += DebugString(process.get(), event.u.DebugString);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoints are the debugger's; the rest are the program's.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT &&
            event.u.Exception.ExceptionRecord.ExceptionCode != kWow64Breakpoint) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run.ended = true;
        run.exit_code = event.u.ExitProcess.dwExitCode;
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        // Gone for good, its handles closed, before anyone looks at what it left.
        ::WaitForSingleObject(process.get(), timeout_ms);
        return run;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

}  // namespace kolvar::check
