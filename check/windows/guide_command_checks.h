// qualify's checks of the guide's own commands (GC): each row of the
// commands table that names qualify, run on this machine as the guide gives
// it (a batch file in cmd, or PowerShell), its output held to the row's
// patterns; a row whose output holds only in a state this machine is not
// in, or that this Windows cannot run, is skipped saying why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/guide_commands.h"
#include "check/qualification.h"
#include "removal/event_log_policy.h"

namespace kolvar::check {

// What decides whether a row's output holds here (its "when" line).
struct GuideCommandMachine {
  std::optional<std::u16string> installed_program;  // the MSI's Kolvar.exe
  std::optional<std::u16string> kit_folder;         // the unpacked zip KolvarCheck runs from
  bool kit_signed = false;                          // the signed package (its .p7s.pem files)
  EventLogLevel policy = EventLogLevel::kOff;
  bool elevated = false;
  bool under_wine = false;
  bool test_run_made = false;  // the guide's test run at level 2, just before
};

// This machine as it is now.
GuideCommandMachine ThisMachine();

// GC-01...: each row run in `work` (a folder of qualify's own, which is left
// holding the batch files) or, for a row "in the zip", in the kit's folder;
// each command's run ended after `timeout_ms`.
std::vector<Check> GuideCommandChecks(const std::vector<GuideCommand>& rows,
                                      const GuideCommandMachine& machine,
                                      const std::u16string& work,
                                      unsigned long timeout_ms = 120000);

}  // namespace kolvar::check
