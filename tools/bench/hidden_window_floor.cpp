// The least a program with a hidden main form does: one hidden window whose
// font is measured, then gone. Its start-to-exit time is the floor Kolvar is
// held to.
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace {

struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::DestroyWindow(h); }
};

struct FontTraits {
  using Handle = HFONT;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::DeleteObject(h); }
};

// A window's device context with a font selected; both put back on exit.
class MeasuringContext {
 public:
  MeasuringContext(HWND window, HFONT font)
      : window_(window), dc_(::GetDC(window)), old_font_(::SelectObject(dc_, font)) {}
  ~MeasuringContext() {
    ::SelectObject(dc_, old_font_);
    ::ReleaseDC(window_, dc_);
  }
  MeasuringContext(const MeasuringContext&) = delete;
  MeasuringContext& operator=(const MeasuringContext&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_font_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"KolvarBenchFloor";
  if (!::RegisterClassExW(&window_class)) return 1;

  // Never shown: no WS_VISIBLE and no ShowWindow.
  kolvar::win32::UniqueHandle<WindowTraits> window(
      ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                        nullptr));
  if (!window) return 1;

  kolvar::win32::UniqueHandle<FontTraits> font(
      ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  if (!font) return 1;

  TEXTMETRICW metrics{};
  {
    MeasuringContext context(window.get(), font.get());
    if (!::GetTextMetricsW(context.get(), &metrics)) return 1;
  }
  return 0;
}
