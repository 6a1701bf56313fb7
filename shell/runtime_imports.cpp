// Functions the C++ runtime imports that the program's first system lacks,
// given to it here, looked up at run time, so that the program still starts
// there.
//
// From GCC 13 on, MinGW-w64's win32 thread support is one object in libgcc:
// whatever takes one of its functions (the exception allocator takes the
// mutex) also links its thread-id comparison, which calls GetThreadId.
// 32-bit Windows has it only from Server 2003 on; 64-bit Windows always has
// it. The program runs one thread and never compares ids, so where the
// function is missing the call just answers 0.
#include "removal/where_it_exists.h"
#include "win32/windows_api.h"

#if !defined(_WIN64)
namespace {

using GetThreadIdFunction = DWORD(WINAPI*)(HANDLE);

DWORD WINAPI GetThreadIdWhereItExists(HANDLE thread) {
  return kolvar::CallWhereItExists(
      kolvar::win32::Kernel32Function<GetThreadIdFunction>("GetThreadId"), DWORD{0}, thread);
}

}  // namespace

// The import slot the runtime's code calls through: defined here, it keeps
// the linker from taking kernel32's, and so from importing the function.
extern "C" {
extern const GetThreadIdFunction kolvar_get_thread_id __asm__("__imp__GetThreadId@4");
const GetThreadIdFunction kolvar_get_thread_id = GetThreadIdWhereItExists;
}
#endif
