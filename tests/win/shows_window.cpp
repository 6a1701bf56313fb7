// A stand-in for Kolvar.exe that is Kolvar (its entry, main form and
// removal, linked in) but first shows a window for a moment, as a careless
// change would: qualify must fail it while every file ends as Kolvar's do.
#include "win32/windows_api.h"

namespace {

struct ShowsAWindowFirst {
  ShowsAWindowFirst() {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Kolvar stand-in", WS_OVERLAPPEDWINDOW, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::Sleep(200);
    ::DestroyWindow(window);
  }
} shows_a_window_first;

}  // namespace
