// Every outcome a run can end with, once each, for the tables that must
// cover them all. kNotRemoved is the last one declared; a test holds this
// list to every value up to it.
#pragma once

#include "removal/run_trace.h"

namespace kolvar::test {

inline constexpr Outcome kEveryOutcome[] = {
    Outcome::kUndecided,     Outcome::kNoArgument,        Outcome::kBlank,
    Outcome::kNotFound,      Outcome::kDirectory,         Outcome::kLinkToDirectory,
    Outcome::kTargetGone,    Outcome::kTargetDoesNotOpen, Outcome::kNotListed,
    Outcome::kNoLongerAFile, Outcome::kVolumeCheckFailed, Outcome::kChangedBeforeCheck,
    Outcome::kNotCleared,    Outcome::kRemoved,           Outcome::kRemovalPending,
    Outcome::kNotRemoved,
};

}  // namespace kolvar::test
