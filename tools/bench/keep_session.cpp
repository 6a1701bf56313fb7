// Stands in for the rest of a desktop session during a benchmark: one hidden
// window that pumps messages, so wineserver and explorer stay up between the
// timed runs. Says "ready" on standard output once the window exists, and
// ends when standard input reaches its end (or when killed), so it cannot
// outlive the script that feeds it.
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace {

struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::DestroyWindow(h); }
};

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
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = SessionWindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"KolvarBenchSession";
  if (!::RegisterClassExW(&window_class)) return 1;

  kolvar::win32::UniqueHandle<WindowTraits> window(
      ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                        nullptr));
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
