// Gives up the way a C++ program can, with Kolvar's terminate handler
// (shell/terminate_handler.cpp) linked in as in Kolvar.exe. Argument
// "terminate" calls std::terminate; "throw" lets an exception escape that
// nothing catches. Either way the handler must end the process with its own
// exit code and show nothing. Any other argument ends with exit code 100.
#include <exception>
#include <stdexcept>
#include <string_view>

#include "win32/windows_api.h"

namespace {

constexpr int kUsage = 100;

void Throw() { throw std::runtime_error("nothing catches this"); }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  const std::wstring_view how(arguments);
  if (how == L"terminate") std::terminate();
  if (how == L"throw") Throw();
  return kUsage;
}
