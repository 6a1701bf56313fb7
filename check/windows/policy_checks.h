// qualify --policy: the event-log policy set to level 2, then 1, the
// program under test run at each, its events read back from the
// Application log and held to its trace lines, and the policy put back
// exactly as it was. Needs an elevated run: the policy lives under HKLM.
#pragma once

#include <string>
#include <vector>

#include "check/qualification.h"

namespace kolvar::check {

// PL-01 to PL-06, run in a folder of its own below `scratch`; each
// skipped with the reason where this run is not elevated. Each run's
// process image must be `image`: the program under test (with --msi, the
// installed one).
std::vector<Check> PolicyChecks(const std::u16string& program, const std::u16string& image,
                                const std::u16string& scratch);

// True where both name the same file (Windows compares paths without case).
bool SamePath(const std::u16string& a, const std::u16string& b);

}  // namespace kolvar::check
