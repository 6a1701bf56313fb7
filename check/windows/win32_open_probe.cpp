#include "check/windows/win32_open_probe.h"

#include <vector>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {

SystemError Win32OpenProbe::TryOpen(const PathText& path, Access access, Sharing sharing) {
  const DWORD share =
      sharing == Sharing::kAll ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
  const DWORD wanted = access == Access::kDelete ? DELETE : FILE_WRITE_ATTRIBUTES;
  const DWORD flags = access == Access::kDelete ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  const win32::ScopedFile file(
      ::CreateFileW(win32::Wide(path), wanted, share, nullptr, OPEN_EXISTING, flags, nullptr));
  return file ? kErrorSuccess : ::GetLastError();
}

PathText FullPathKey(const PathText& path) {
  std::vector<wchar_t> full(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetFullPathNameW(win32::Wide(path), static_cast<DWORD>(full.size()),
                                            full.data(), nullptr);
    if (length == 0) return path;  // the system cannot name it: keep the spelling given
    if (length < full.size()) {
      ::CharUpperBuffW(full.data(), length);
      return win32::FromWide(full.data(), length);
    }
    full.resize(length + 1);
  }
}

}  // namespace kolvar::check
