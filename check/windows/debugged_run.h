// A program started as a caller starts it (CreateProcessW with an exact
// command line, in a given folder), with this process as its debugger so
// that everything it leaves in the debug output is read.
#pragma once

#include <string>

namespace kolvar::check {

struct DebuggedRun {
  bool started = false;
  unsigned long start_error = 0;  // CreateProcessW's error when it did not start
  bool ended = false;             // within the time allowed; else it was ended
  unsigned long exit_code = 0;
  std::u16string debug_output;  // every string, one after another
  std::u16string image;         // the program the process ran, as Windows names it
};

DebuggedRun RunDebugged(const std::u16string& program, const std::u16string& command_line,
                        const std::u16string& folder, unsigned long timeout_ms = 20000);

}  // namespace kolvar::check
