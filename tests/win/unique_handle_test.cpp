// The handle owners: what counts as holding a handle, that a close leaves the
// error being reported alone, and that a selection is undone.
#include "win32/unique_handle.h"

#include <gtest/gtest.h>

namespace kolvar::win32 {
namespace {

TEST(ScopedHandles, NullAndInvalidHandleValueAreBothEmptyForKernelHandles) {
  for (HANDLE none : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    EXPECT_FALSE(ScopedKernelHandle(none).valid()) << none;
    EXPECT_FALSE(ScopedFile(none).valid()) << none;
    EXPECT_FALSE(ScopedFind(none).valid()) << none;
  }
  ScopedKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_TRUE(event.valid());
}

// Each owner is given a handle that is closed already, so its own close
// fails and would set an error of its own.
TEST(ScopedHandles, ClosingKeepsTheThreadsLastError) {
  constexpr DWORD kReported = ERROR_FILE_NOT_FOUND;

  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ::CloseHandle(event);
  {
    ScopedKernelHandle stale(event);
    ::SetLastError(kReported);
  }
  EXPECT_EQ(::GetLastError(), kReported) << "destructor";

  ScopedKernelHandle reset(event);
  ::SetLastError(kReported);
  reset.reset();
  EXPECT_EQ(::GetLastError(), kReported) << "reset";

  HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ::DestroyWindow(window);
  {
    ScopedWindow stale(window);
    ::SetLastError(kReported);
  }
  EXPECT_EQ(::GetLastError(), kReported) << "window";
}

TEST(ScopedHandles, SelectionPutsBackTheObjectItReplaced) {
  const ScopedWindowDC screen(nullptr);
  ASSERT_TRUE(screen);
  const HGDIOBJ before = ::GetCurrentObject(screen.get(), OBJ_FONT);
  const ScopedFont font(::CreateFontW(-20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH, L"Tahoma"));
  ASSERT_TRUE(font);
  {
    const ScopedSelectObject selected(screen.get(), font.get());
    EXPECT_EQ(::GetCurrentObject(screen.get(), OBJ_FONT), font.get());
  }
  EXPECT_EQ(::GetCurrentObject(screen.get(), OBJ_FONT), before);
}

}  // namespace
}  // namespace kolvar::win32
