// Where KolvarCheck runs, since that changes what a run of Kolvar there
// would do: elevated or not, and the process's architecture on this Windows.
#pragma once

#include <string>

namespace kolvar::check {

enum class Elevation { kNotKnown, kNo, kYes };

// TokenElevation of this process's token (Vista on).
Elevation ThisProcessElevation();

// "x86 on 64-bit Windows (WOW64)", "x64", "x86".
std::u16string ProcessArchitecture();

}  // namespace kolvar::check
