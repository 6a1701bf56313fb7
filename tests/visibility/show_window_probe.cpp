// Positive control for the visibility test: shows an ordinary top-level
// window the way a careless program would (honouring the show mode it was
// started with) and keeps it up briefly. The exit code tells the state the
// window was shown in, so the caller knows the show mode took effect:
// 1 normal, 2 minimised, 3 maximised, 100 no window.
#include "win32/windows_api.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kShownMilliseconds = 1500;
constexpr int kNoWindow = 100;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kCloseTimer) ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ProbeProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"KolvarVisibilityProbe";
  if (!::RegisterClassW(&window_class)) return kNoWindow;

  HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"Kolvar visibility probe",
                                  WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200,
                                  nullptr, nullptr, instance, nullptr);
  if (!window) return kNoWindow;
  ::ShowWindow(window, show);
  const int state = ::IsIconic(window)   ? SW_SHOWMINIMIZED
                    : ::IsZoomed(window) ? SW_SHOWMAXIMIZED
                                         : SW_SHOWNORMAL;
  ::UpdateWindow(window);
  ::SetTimer(window, kCloseTimer, kShownMilliseconds, nullptr);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return state;
}
