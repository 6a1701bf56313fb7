// Kolvar's entry: remove the file named by argument 1, show nothing, and end
// with exit code 0 whatever happened.
#include <string_view>

#include "removal/removal.h"
#include "removal/win32_file_system.h"
#include "win32/windows_api.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    kolvar::Win32FileSystem fs;
    const std::u16string_view command_line(
        reinterpret_cast<const char16_t*>(::GetCommandLineW()));
    if (auto target = kolvar::RemovalTarget(fs, command_line)) {
      kolvar::DeleteNamedFile(fs, *target);
    }
  } catch (...) {
    // Out of memory is the only way here; the caller still gets exit code 0.
  }
  ::ExitProcess(0);
}
