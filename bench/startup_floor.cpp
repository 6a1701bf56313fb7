// The least a program does that starts up the way Kolvar's framework does
// before the main form's creation handler runs: OLE and a single-threaded
// COM apartment for the main thread, a hidden application window, a hidden
// form window whose font is measured. Then it leaves. Kolvar's time is held
// to this floor's.
#include "bench/hidden_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (FAILED(::OleInitialize(nullptr))) return 1;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  using kolvar::bench::HiddenWindow;
  const auto application = HiddenWindow(instance, L"KolvarBenchApplication", WS_POPUP);
  const auto form = HiddenWindow(instance, L"KolvarBenchForm");
  if (!application || !form) return 1;
  return kolvar::bench::MeasureFormFont(form.get()) ? 0 : 1;
}
