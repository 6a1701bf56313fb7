// qualify's operation checks (OQ): the program under test started as a
// caller starts it, on the cases that state the guide's promises, each in a
// folder of its own whose changes are compared with what the guide says.
#pragma once

#include <string>
#include <vector>

#include "check/qualification.h"

namespace kolvar::check {

// Runs every case in a folder of its own below `scratch`.
std::vector<Check> OperationChecks(const std::u16string& program, const std::u16string& scratch);

}  // namespace kolvar::check
