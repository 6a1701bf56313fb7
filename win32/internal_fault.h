// How a program of this project ends when it finds itself broken: the C++
// runtime giving up (shell/terminate_handler.cpp) or a stack guard
// overwritten (win32/stack_guard.cpp). At once, with exit code 4 and one
// line for a debug-output listener.
#pragma once

#include "win32/windows_api.h"

namespace kolvar::win32 {

constexpr UINT kInternalFaultExitCode = 4;

// Ending the own process this way runs no more code of the program or its
// DLLs: no C runtime clean-up, no report but the line.
[[noreturn]] inline void EndAsInternalFault() {
  ::OutputDebugStringW(L"Kolvar: internal fault, ended at once (exit code 4)");
  ::TerminateProcess(::GetCurrentProcess(), kInternalFaultExitCode);
  ::ExitProcess(kInternalFaultExitCode);  // not reached: the call above does not return
}

}  // namespace kolvar::win32
