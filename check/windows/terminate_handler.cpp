// KolvarCheck's end when the C++ runtime gives up (std::terminate, or an
// exception nothing catches): a line on standard error and exit code 4.
// libstdc++'s own handler would link in a demangler and the C runtime's
// printf, whose code comes under licences of its own.
#include <exception>  // declares libstdc++'s handler, replaced here

#include "win32/windows_api.h"

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char kLine[] = "KolvarCheck: internal fault, ended (exit code 4)\r\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kLine, sizeof kLine - 1, &written, nullptr);
  ::ExitProcess(4);
}
}  // namespace __gnu_cxx
#endif
