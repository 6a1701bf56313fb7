// The least a program with a hidden main form does: one hidden window whose
// font is measured, then gone.
#include "bench/hidden_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const auto window = kolvar::bench::HiddenWindow(instance, L"KolvarBenchFloor");
  if (!window) return 1;
  return kolvar::bench::MeasureFormFont(window.get()) ? 0 : 1;
}
