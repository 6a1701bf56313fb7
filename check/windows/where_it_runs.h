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

// True when the Administrators group is enabled in this process's token:
// an elevated run where User Account Control splits an administrator's
// token (the filtered half holds the group for deny only), any run of an
// administrator where it does not. What installing per machine and writing
// under HKLM\SOFTWARE\Policies need.
bool HasAdministratorRights();

// Why a check that needs those rights was skipped; `need` says what needs them.
std::string WithoutAdministratorRights(const std::string& need);

// Turns the guard on the way an elevated Kolvar does before its job, so that
// what this process then reads is what such a run would read.
RedirectionGuardState GuardAsKolvarDoes();

}  // namespace kolvar::check
