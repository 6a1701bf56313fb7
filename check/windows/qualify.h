// KolvarCheck's qualify: the installation and operational qualification of
// one machine, run in a temporary folder of its own, written as a report.
#pragma once

#include <string>
#include <vector>

namespace kolvar::check {

// Exit code 0 only when no check failed; 2 when the arguments are not understood.
int QualifyCommand(const std::vector<std::u16string>& args);

}  // namespace kolvar::check
