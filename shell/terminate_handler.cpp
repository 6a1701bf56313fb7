// What happens when the C++ runtime gives up (std::terminate, or an exception
// that nothing catches): the process ends at once with exit code 4.
//
// libstdc++'s default handler prints the demangled type of an uncaught
// exception to standard error, which this program never has, and drags a
// demangler and printf into the executable (about a quarter of its size). It
// then calls abort, whose report ("abnormal program termination") the C
// runtime shows in a message box in a GUI program; nothing of this program
// may ever be seen. abort also ends with exit code 3, so 4 tells the two apart.
#include <exception>  // declares libstdc++'s handler, replaced here

#include "win32/internal_fault.h"

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() { kolvar::win32::EndAsInternalFault(); }
}  // namespace __gnu_cxx
#endif
