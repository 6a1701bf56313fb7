// Where KolvarCheck runs, since that changes what a run of Kolvar there
// would do: the process's architecture on this Windows, elevated or not, and
// the redirection guard an elevated Kolvar turns on.
#pragma once

#include <string>

#include "removal/redirection_guard.h"

namespace kolvar::check {

// "x86 on 64-bit Windows (WOW64: ...)", "x64", "x86".
std::u16string ProcessArchitecture();

// "elevated", "not elevated" or "elevation not known", as Kolvar's own
// process query (removal/windows/win32_process.h) answers.
std::u16string ElevationText();

// Turns the guard on the way an elevated Kolvar does before its job, so that
// what this process then reads is what such a run would read.
RedirectionGuardState GuardAsKolvarDoes();

}  // namespace kolvar::check
