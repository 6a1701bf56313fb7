// The floor of starting any program under Wine: no C runtime start-up, no
// window, nothing but leaving. Linked with -nostartfiles and this entry.
#include "win32/windows_api.h"

extern "C" void __stdcall EmptyExitEntry() { ::ExitProcess(0); }
