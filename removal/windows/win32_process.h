// The running process as the redirection guard asks about it: its token's
// elevation and Windows' process mitigation policies.
#pragma once

#include <optional>

#include "removal/file_system.h"

namespace kolvar {

struct Win32Process {
  // TokenElevation of the process token; nullopt where the system lacks
  // that class (before Vista) or the token cannot be read.
  std::optional<bool> Elevated();
  // SetProcessMitigationPolicy, looked up at run time (Windows 8 on).
  bool CanSetMitigationPolicy();
  // ProcessRedirectionTrustPolicy with EnforceRedirectionTrust: from now on
  // the process follows no junction that a non-administrator made.
  SystemError EnforceRedirectionTrust();
};

}  // namespace kolvar
