// A program run as a debugger runs it: with everything it left in the debug
// output (OutputDebugStringW), which only a listener sees. The end-to-end
// tests and the fleet case read the program's trace line this way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/narrow.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::test {

struct RunResult {
  bool ended = false;
  DWORD exit_code = 0xDEAD;
};

struct TracedRun : RunResult {
  std::string trace;
  std::wstring image;  // the program the process ran, as Windows names it
};

// The full path of the program `process` runs; empty where Windows does not say.
inline std::wstring ImagePath(HANDLE process) {
  std::wstring path(32768, L'\0');  // the longest path Windows names
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

inline std::string DebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const std::size_t length = info.nDebugStringLength;  // the null included
  if (info.fUnicode) {
    std::wstring text(length, L'\0');
    ::ReadProcessMemory(process, info.lpDebugStringData, text.data(), length * sizeof(wchar_t),
                        nullptr);
    return Narrow(text.c_str());
  }
  std::string text(length, '\0');
  ::ReadProcessMemory(process, info.lpDebugStringData, text.data(), length, nullptr);
  return text.c_str();
}

// Starts a program with this process as its debugger; the process handle
// is empty (and the test failed) where it could not start.
struct Debuggee {
  win32::ScopedKernelHandle process;
  win32::ScopedKernelHandle thread;
};

inline Debuggee StartDebugged(const std::wstring& exe, std::wstring command_line,
                              const std::wstring& cwd) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, cwd.c_str(), &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return {};
  }
  return {win32::ScopedKernelHandle(info.hProcess), win32::ScopedKernelHandle(info.hThread)};
}

// The loader's breakpoint in a 32-bit process on 64-bit Windows.
constexpr DWORD kWow64Breakpoint = 0x4000001F;

// Starts `exe` with exactly `command_line` (token 0 included) in `cwd`, as
// its debugger, and collects its debug output until it ends.
inline TracedRun RunTraced(const std::wstring& exe, std::wstring command_line,
                           const std::wstring& cwd) {
  TracedRun run;
  const Debuggee debuggee = StartDebugged(exe, std::move(command_line), cwd);
  const win32::ScopedKernelHandle& process = debuggee.process;
  if (!process) return run;
  run.image = ImagePath(process.get());
  while (!run.ended) {
    DEBUG_EVENT event{};
    if (!::WaitForDebugEvent(&event, 20000)) {
      ::TerminateProcess(process.get(), 99);
      break;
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
        run.trace += DebugString(process.get(), event.u.DebugString);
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
        break;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  return run;
}

// An elevated run's line says what its redirection guard did, in a part of
// its own ("; redirection guard: on"); the cases that are not about the
// guard compare the rest, the same elevated or not.
inline std::string WithoutRedirectionGuard(std::string trace) {
  const std::string part = "; redirection guard: ";
  const std::size_t start = trace.find(part);
  if (start == std::string::npos) return trace;
  trace.erase(start, trace.find("; ", start + part.size()) - start);
  return trace;
}

}  // namespace kolvar::test
