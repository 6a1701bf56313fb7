// libstdc++'s default terminate handler prints the demangled type of an
// uncaught exception to standard error, which this program never has. It
// drags a demangler and printf into the executable (about a quarter of its
// size), so it is replaced by one that just ends the process.
#include <cstdlib>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
