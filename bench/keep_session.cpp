// Stands in for the rest of a desktop session during a benchmark: one hidden
// window that pumps messages, so Wine's server and explorer stay up between the
// timed runs. Says "ready" on standard output once the window exists, and
// ends when standard input reaches its end (or when killed), so it cannot
// outlive the script that feeds it.
#include "bench/hidden_window.h"

namespace {

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Reads standard input until its end, then asks the window to close.
DWORD WINAPI WatchInput(void* window) {
  char buffer[256];
  DWORD read = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  ::PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  auto window = kolvar::bench::HiddenWindow(instance, L"KolvarBenchSession", WS_OVERLAPPEDWINDOW,
                                            SessionWindowProc);
  if (!window) return 1;

  kolvar::win32::ScopedKernelHandle watcher(
      ::CreateThread(nullptr, 0, WatchInput, window.get(), 0, nullptr));
  if (!watcher) return 1;

  const char ready[] = "ready\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), ready, sizeof ready - 1, &written, nullptr);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // WM_CLOSE's default destroyed the window already.
  window.release();
  return 0;
}
