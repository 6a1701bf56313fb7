// What the bench programs that stand in for desktop programs share: a hidden
// top-level window of a class registered for it, and a form's font measured
// on it. Kept apart from the framework, which the floors must not link.
#pragma once

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::bench {

// A top-level window that is never shown: no WS_VISIBLE and no ShowWindow.
// Empty when the class or the window cannot be made.
inline win32::ScopedWindow HiddenWindow(HINSTANCE instance, const wchar_t* class_name,
                                        DWORD style = WS_OVERLAPPEDWINDOW,
                                        WNDPROC procedure = ::DefWindowProcW) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  if (!::RegisterClassExW(&window_class)) return win32::ScopedWindow();
  return win32::ScopedWindow(::CreateWindowExW(0, class_name, L"", style, CW_USEDEFAULT,
                                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                               nullptr, instance, nullptr));
}

// Measures the text height of Kolvar's form font (Tahoma, 11 pixels) on the
// window's device context, as the framework does while it loads a form.
inline bool MeasureFormFont(HWND window) {
  const win32::ScopedFont font(::CreateFontW(
      -11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  const win32::ScopedWindowDC dc(window);
  if (!font || !dc) return false;
  const win32::ScopedSelectObject selected(dc.get(), font.get());
  TEXTMETRICW metrics{};
  return ::GetTextMetricsW(dc.get(), &metrics) != FALSE;
}

}  // namespace kolvar::bench
