#include "check/windows/debugged_run.h"

#include <cstring>
#include <vector>

#include "check/windows/console.h"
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

// The wait between two looks at the process's windows (the system's timer
// may make it longer); the event catches a flash shorter than that.
constexpr DWORD kPollMilliseconds = 1;

// How long the control window's shown-window event may take to come.
constexpr DWORD kControlWaitMilliseconds = 100;

// What the watch's thread sees of one process. The shown-window event
// comes to the thread that set the hook, while it pumps messages, and its
// callback has no context argument: this is that thread's, one watch at a
// time (RunDebugged runs one program after another).
struct WindowWatch {
  DWORD process_id = 0;
  HANDLE ready = nullptr;  // set once the hook is in place (or failed)
  HANDLE stop = nullptr;
  std::vector<std::pair<HWND, SeenWindow>> seen;
  std::string fault;
};
WindowWatch* current_watch = nullptr;

bool IsTopLevel(HWND window) { return ::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow(); }

void Record(WindowWatch& watch, HWND window, bool by_event) {
  SeenWindow* entry = nullptr;
  for (auto& [handle, seen] : watch.seen) {
    if (handle == window) entry = &seen;
  }
  if (entry == nullptr) {
    watch.seen.emplace_back(window, SeenWindow{});
    entry = &watch.seen.back().second;
    // GetWindowTextW reads another process's caption without sending it a
    // message, which a process stopped at a debug event could not answer.
    wchar_t text[256] = {};
    if (::GetClassNameW(window, text, 256) > 0) entry->window_class = win32::FromWide(text);
    text[0] = L'\0';
    if (::GetWindowTextW(window, text, 256) > 0) entry->title = win32::FromWide(text);
  }
  (by_event ? entry->by_event : entry->by_polling) = true;
}

void CALLBACK WindowShown(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                          DWORD) {
  if (current_watch == nullptr || window == nullptr || object != OBJID_WINDOW ||
      child != CHILDID_SELF) {
    return;
  }
  // Shown, then gone before this came round: it was a window of the
  // process, top-level or not, and counts.
  if (!::IsWindow(window) || IsTopLevel(window)) Record(*current_watch, window, true);
}

BOOL CALLBACK LookAt(HWND window, LPARAM) {
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (process_id == current_watch->process_id && ::IsWindowVisible(window)) {
    Record(*current_watch, window, false);
  }
  return TRUE;
}

void PumpAndLook() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  ::EnumWindows(LookAt, 0);
}

// Set when the control window below was reported shown.
bool control_seen = false;

void CALLBACK ControlShown(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG child, DWORD, DWORD) {
  if (object == OBJID_WINDOW && child == CHILDID_SELF) control_seen = true;
}

// Whether this system reports a window shown at all: Wine 8 sends no
// shown-window event, so there the polling watches alone. A window of this
// thread's own, off the screen, one pixel, shown without activation and
// destroyed at once, is the control.
bool ShownEventsCome() {
  control_seen = false;
  const HWINEVENTHOOK hook =
      ::SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, ControlShown,
                        ::GetCurrentProcessId(), ::GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) return false;
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP,
                                  -32000, -32000, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::DestroyWindow(window);
  // An out-of-context event is queued, and may come a moment later.
  const DWORD began = ::GetTickCount();
  MSG message;
  do {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  } while (!control_seen && ::GetTickCount() - began < kControlWaitMilliseconds &&
           ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMilliseconds, QS_ALLINPUT) !=
               WAIT_FAILED);
  ::UnhookWinEvent(hook);
  return control_seen;
}

DWORD WINAPI Watch(void* parameter) {
  auto& watch = *static_cast<WindowWatch*>(parameter);
  current_watch = &watch;
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, for the hook
  const HWINEVENTHOOK hook =
      ::SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, WindowShown,
                        watch.process_id, 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) {
    watch.fault = "the shown-window event could not be watched (SetWinEventHook: error " +
                  std::to_string(::GetLastError()) + "): polling alone";
  } else if (!ShownEventsCome()) {
    watch.fault =
        "this system sent no shown-window event for a control window, so polling watches (an "
        "event that does come still counts)";
  }
  ::SetEvent(watch.ready);
  while (::MsgWaitForMultipleObjects(1, &watch.stop, FALSE, kPollMilliseconds, QS_ALLINPUT) !=
         WAIT_OBJECT_0) {
    PumpAndLook();
  }
  PumpAndLook();  // what the process did last
  if (hook != nullptr) ::UnhookWinEvent(hook);
  current_watch = nullptr;
  return 0;
}

// Watches the windows of one process from a thread of its own while the
// debugger's loop runs; Finish() hands over what it saw.
class WatchedWindows {
 public:
  explicit WatchedWindows(DWORD process_id) {
    watch_.process_id = process_id;
    watch_.ready = ready_.get();
    watch_.stop = stop_.get();
    thread_ = win32::ScopedKernelHandle(::CreateThread(nullptr, 0, Watch, &watch_, 0, nullptr));
    if (!thread_) {
      watch_.fault = "the windows could not be watched (CreateThread: error " +
                     std::to_string(::GetLastError()) + ")";
    } else {
      ::WaitForSingleObject(ready_.get(), INFINITE);
    }
  }
  WatchedWindows(const WatchedWindows&) = delete;
  WatchedWindows& operator=(const WatchedWindows&) = delete;
  ~WatchedWindows() { Stop(); }

  void Finish(DebuggedRun& run) {
    Stop();
    for (const auto& [handle, seen] : watch_.seen) run.visible_windows.push_back(seen);
    run.watch_fault = watch_.fault;
  }

 private:
  void Stop() {
    if (!thread_) return;
    ::SetEvent(stop_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }

  win32::ScopedKernelHandle ready_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win32::ScopedKernelHandle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  WindowWatch watch_;
  win32::ScopedKernelHandle thread_;
};

}  // namespace

std::string Described(const SeenWindow& window) {
  std::string text =
      window.window_class.empty()
          ? std::string("gone before its class could be read")
          : "class " + ToUtf8(window.window_class) + ", title \"" + ToUtf8(window.title) + "\"";
  return text + " (seen by " +
         (window.by_event && window.by_polling ? "the shown-window event and by polling"
          : window.by_event                    ? "the shown-window event"
                                               : "polling") +
         ")";
}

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
  // In place before the process runs its first instruction: it waits for
  // the debugger's answer to its first event.
  WatchedWindows windows(info.dwProcessId);
  const DWORD began = ::GetTickCount();
  for (;;) {
    DEBUG_EVENT event{};
    const DWORD waited = ::GetTickCount() - began;
    if (waited >= timeout_ms || !::WaitForDebugEvent(&event, timeout_ms - waited)) {
      ::TerminateProcess(process.get(), 99);
      ::DebugActiveProcessStop(info.dwProcessId);
      windows.Finish(run);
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
        windows.Finish(run);
        return run;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

}  // namespace kolvar::check
