// Holds one file open for reading without delete sharing, as a program that
// has a document open does, so that removing it fails with a sharing
// violation. Says "ready" on standard output once the file is open, and
// closes it and ends when standard input reaches its end.
// Usage: hold_open.exe FILE
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const kolvar::win32::ScopedFile file(
      ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 1;
  const char ready[] = "ready\n";
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), ready, sizeof ready - 1, &done, nullptr);
  char buffer[256];
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &done, nullptr) &&
         done > 0) {
  }
  return 0;
}
