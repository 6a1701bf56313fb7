// The least a program does that starts up the way Kolvar's framework does
// before the main form's creation handler runs: OLE and a single-threaded
// COM apartment for the main thread, a hidden application window, a hidden
// form window whose font is measured. Then it leaves. Kolvar's time is held
// to this floor's.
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

using Window = kolvar::win32::UniqueHandle<WindowTraits>;

Window HiddenWindow(HINSTANCE instance, const wchar_t* class_name, DWORD style) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  if (!::RegisterClassExW(&window_class)) return Window();
  // Never shown: no WS_VISIBLE and no ShowWindow.
  return Window(::CreateWindowExW(0, class_name, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (FAILED(::OleInitialize(nullptr))) return 1;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  const Window application = HiddenWindow(instance, L"KolvarBenchApplication", WS_POPUP);
  const Window form = HiddenWindow(instance, L"KolvarBenchForm", WS_OVERLAPPEDWINDOW);
  if (!application || !form) return 1;

  kolvar::win32::UniqueHandle<FontTraits> font(
      ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  if (!font) return 1;
  TEXTMETRICW metrics{};
  const HDC dc = ::GetDC(form.get());
  const HGDIOBJ old_font = ::SelectObject(dc, font.get());
  const BOOL measured = ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old_font);
  ::ReleaseDC(form.get(), dc);
  return measured ? 0 : 1;
}
