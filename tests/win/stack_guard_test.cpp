// The stack protector as every program of the project is built with it: a
// frame whose array is written past its end ends the process as an
// internal fault before the function returns, and the guard it checks is
// seeded before any C++ constructor runs and never changes afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "win32/internal_fault.h"

extern "C" std::uintptr_t __stack_chk_guard;

namespace kolvar::win32 {
namespace {

// The guard as this file's constructors found it.
const std::uintptr_t kGuardAtConstruction = __stack_chk_guard;

// Writes `count` bytes into an array of eight: past its end when `count` is
// larger. Through a volatile pointer to volatile bytes, so that the compiler
// neither drops the writes nor sees the overrun.
__attribute__((noinline)) void FillEightBytes(std::size_t count) {
  char buffer[8];
  volatile char* volatile to = buffer;
  for (std::size_t i = 0; i < count; ++i) to[i] = 'x';
}

// Unguarded, the overrun frame would return to an address of 'x's: the
// crash then ends the process with its exception code at once, instead of
// waiting on Wine's debugger.
LONG WINAPI EndWithTheExceptionCode(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

TEST(StackGuard, AFrameWrittenPastItsArrayEndsTheProcessAsAnInternalFault) {
  FillEightBytes(8);  // within the array: returns
  EXPECT_EXIT(
      {
        ::SetUnhandledExceptionFilter(EndWithTheExceptionCode);
        FillEightBytes(64);
      },
      ::testing::ExitedWithCode(kInternalFaultExitCode), "");
}

TEST(StackGuard, IsSeededBeforeTheConstructorsAndKeptAfterwards) {
  EXPECT_NE(kGuardAtConstruction, 0u) << "not seeded when the constructors ran";
  EXPECT_EQ(__stack_chk_guard, kGuardAtConstruction) << "changed while frames may hold it";
  EXPECT_EQ(__stack_chk_guard & 0xFF, 0u) << "its lowest byte stops a string copy";
}

}  // namespace
}  // namespace kolvar::win32
