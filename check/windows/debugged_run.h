// A program started as a caller starts it (CreateProcessW with an exact
// command line, in a given folder), with this process as its debugger so
// that everything it leaves in the debug output is read, and its windows
// watched while it runs.
#pragma once

#include <string>
#include <vector>

namespace kolvar::check {

// A top-level window of the process that was visible at some moment.
struct SeenWindow {
  std::u16string window_class;  // empty where it was gone before it could be read
  std::u16string title;
  // Which watch saw it: the shown-window event, the polling, or both. Each is
  // kept apart so that a test can hold either one to a window it knows of.
  bool by_event = false;
  bool by_polling = false;
};

struct DebuggedRun {
  bool started = false;
  unsigned long start_error = 0;  // CreateProcessW's error when it did not start
  bool ended = false;             // within the time allowed; else it was ended
  unsigned long exit_code = 0;
  std::u16string debug_output;  // every string, one after another
  std::u16string image;         // the program the process ran, as Windows names it
  std::vector<SeenWindow> visible_windows;
  // Empty when both watches ran; else what did not (the polling alone
  // still catches a window that stays up for more than a moment).
  std::string watch_fault;
};

DebuggedRun RunDebugged(const std::u16string& program, const std::u16string& command_line,
                        const std::u16string& folder, unsigned long timeout_ms = 20000);

// "class X, title "Y" (seen by the shown-window event and by polling)".
std::string Described(const SeenWindow& window);

}  // namespace kolvar::check
