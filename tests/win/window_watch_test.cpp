// The window watch every debugged run has: it sees a window the probe
// shows, by each of its two ways, and none of Kolvar's.
#include <gtest/gtest.h>

#include <string>

#include "check/windows/debugged_run.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/temp_folder.h"

namespace kolvar::test {
namespace {

std::u16string U16(const std::wstring& text) { return win32::FromWide(text.c_str()); }

TEST(WindowWatch, Explore) {
  TempFolder folder;
  for (const wchar_t* name : {L"show_window_probe.exe", L"shows_window.exe", L"Kolvar.exe"}) {
    const std::wstring exe = name == std::wstring(L"Kolvar.exe") ? KolvarPath() : BesideThisProgram(name);
    const check::DebuggedRun run = check::RunDebugged(U16(exe), U16(L"\"" + exe + L"\" x"), U16(folder.path()));
    std::string seen;
    for (const auto& w : run.visible_windows) seen += check::Described(w) + "; ";
    ADD_FAILURE() << Narrow(name) << ": exit " << run.exit_code << " ended " << run.ended << " fault "
                  << run.watch_fault << " seen: " << seen << " trace " << Narrow(run.debug_output);
  }
}

}  // namespace
}  // namespace kolvar::test
