// A program run as a debugger runs it: with everything it left in the debug
// output (OutputDebugStringW), which only a listener sees, and its windows
// watched. The end-to-end tests and explain's read the program's trace line
// this way.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "check/windows/debugged_run.h"
#include "tests/support/narrow.h"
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

// Starts `exe` with exactly `command_line` (token 0 included) in `cwd`, as
// its debugger, as KolvarCheck runs the program, and collects its debug
// output until it ends.
inline TracedRun RunTraced(const std::wstring& exe, const std::wstring& command_line,
                           const std::wstring& cwd) {
  const check::DebuggedRun debugged =
      check::RunDebugged(win32::FromWide(exe.c_str()), win32::FromWide(command_line.c_str()),
                         win32::FromWide(cwd.c_str()));
  TracedRun run;
  if (!debugged.started) {
    ADD_FAILURE() << "CreateProcessW failed: " << debugged.start_error;
    return run;
  }
  // No window of the program may be visible at any moment, in any run.
  for (const check::SeenWindow& window : debugged.visible_windows) {
    ADD_FAILURE() << "a window was visible: " << check::Described(window);
  }
  run.ended = debugged.ended;
  if (run.ended) run.exit_code = debugged.exit_code;
  run.trace = Narrow(debugged.debug_output);
  run.image = std::wstring(win32::Wide(debugged.image));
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
