// The window watch every debugged run has, held to programs whose windows
// are known: the visibility test's probe keeps one up for 1.5 s, the
// stand-in (Kolvar with a window shown first) for 0.2 s, and Kolvar shows
// none. Each of the watch's two ways is held apart: the polling must see
// both windows, the shown-window event wherever it came for the watch's
// own control window (Wine 8 sends none).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "check/windows/debugged_run.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/temp_folder.h"
#include "tests/win/traced_run.h"

namespace kolvar::test {
namespace {

check::DebuggedRun Started(const std::wstring& exe, const std::wstring& arguments,
                           const std::wstring& folder) {
  return check::RunDebugged(win32::FromWide(exe.c_str()),
                            win32::FromWide((L"\"" + exe + L"\" " + arguments).c_str()),
                            win32::FromWide(folder.c_str()));
}

TEST(WindowWatch, SeesTheWindowOfAProgramThatShowsOne) {
  const struct {
    const wchar_t* program;
    const char* window_class;
    const char* title;
  } cases[] = {
      {L"show_window_probe.exe", "KolvarVisibilityProbe", "Kolvar visibility probe"},
      {L"shows_window.exe", "Static", "Kolvar stand-in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.program));
    TempFolder folder;
    const check::DebuggedRun run =
        Started(BesideThisProgram(c.program), L"missing.txt", folder.path());
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.visible_windows.size(), 1u);
    const check::SeenWindow& seen = run.visible_windows.front();
    EXPECT_EQ(Narrow(seen.window_class), c.window_class);
    EXPECT_EQ(Narrow(seen.title), c.title);
    EXPECT_TRUE(seen.by_polling);
    // Where the control window's event came, the program's must come too;
    // where it did not (Wine 8 sends none), the program's may still.
    if (run.watch_fault.empty()) {
      EXPECT_TRUE(seen.by_event);
    }
  }
}

TEST(WindowWatch, SeesNoWindowOfKolvar) {
  TempFolder folder;
  const check::DebuggedRun run = Started(KolvarPath(), L"missing.txt", folder.path());
  ASSERT_TRUE(run.ended);
  EXPECT_NE(run.debug_output.find(u"Kolvar: left alone: not found"), std::u16string::npos)
      << Narrow(run.debug_output);
  for (const check::SeenWindow& seen : run.visible_windows) ADD_FAILURE() << check::Described(seen);
}

// The end-to-end tests' runs go through the same watch: one that shows a
// window fails there by itself.
TEST(WindowWatch, FailsATracedRunThatShowsAWindow) {
  EXPECT_NONFATAL_FAILURE(
      {
        const TempFolder folder;
        RunTraced(BesideThisProgram(L"shows_window.exe"), L"k.exe missing.txt", folder.path());
      },
      "a window was visible: class Static, title \"Kolvar stand-in\"");
}

}  // namespace
}  // namespace kolvar::test
