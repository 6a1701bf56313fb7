// The stack protector's guard and what happens when it is found overwritten,
// for every Windows program of the project: the compiler's
// -fstack-protector-strong (cmake/targets.cmake) keeps a copy of the guard
// in each frame that holds an array or a local whose address is taken, and
// checks it before the function returns.
//
// The toolchain's own (GCC's libssp) seeds the guard through CryptoAPI,
// which imports six functions more (three of them the C runtime's) and
// loads a cryptographic provider into every run; this one imports nothing
// the programs did not import already. It is seeded from the C
// runtime's initializer table, which runs before every C++ constructor and
// before wWinMain, so no protected frame is live when the guard changes.
#include <cstdint>

#include "win32/internal_fault.h"

extern "C" {

std::uintptr_t __stack_chk_guard = 0;

// A frame's copy of the guard was overwritten: its return address may have
// been too, so the program runs no further.
[[noreturn]] void __stack_chk_fail() { kolvar::win32::EndAsInternalFault(); }

}  // extern "C"

namespace {

// Spreads every bit of the value over the whole (SplitMix64's finaliser).
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// What even Windows 2000 gives without a call: the processor's time-stamp
// counter, and the addresses that ASLR moves where the system has it (the
// stack; the image, through the guard's own address), with the thread's id.
// Not protected itself: it changes the guard.
__attribute__((no_stack_protector)) void SeedStackGuard() {
  int on_the_stack = 0;
  std::uint64_t seed = Mix(__builtin_ia32_rdtsc());
  seed = Mix(seed ^ reinterpret_cast<std::uintptr_t>(&on_the_stack));
  seed = Mix(seed ^ reinterpret_cast<std::uintptr_t>(&__stack_chk_guard));
  seed = Mix(seed ^ ::GetCurrentThreadId());
  // The lowest byte is 0, as glibc's is: a string copy that runs over a
  // buffer ends at it, so cannot write the rest of the guard back.
  const auto guard = static_cast<std::uintptr_t>(seed) & ~std::uintptr_t{0xFF};
  __stack_chk_guard = guard != 0 ? guard : std::uintptr_t{0xFF00};
}

// The C runtime calls every function in the .CRT$XI* sections, in the order
// of their names, before it starts any C++ constructor.
__attribute__((section(".CRT$XIB"), used)) void (*const kSeedStackGuard)() = SeedStackGuard;

}  // namespace
