// A privileged run's guard against links that others planted in the folders
// of its path. Run as SYSTEM or as an elevated administrator, Kolvar would
// otherwise follow a junction that any user who can change one of those
// folders put there, and clear the read-only bit of, and remove, a file of
// that user's choosing. Windows' RedirectionGuard mitigation stops the
// process from following junctions that non-administrators made; a run that
// is not elevated leaves it off, since its user could remove the file anyway
// and that user's own junctions must keep working.
#pragma once

#include <optional>

#include "removal/file_system.h"

namespace kolvar {

enum class RedirectionGuard {
  kNotElevated,   // nothing asked: the run has no more rights than its user
  kOn,            // Windows took the policy
  kNotAvailable,  // elevated, but Windows has no SetProcessMitigationPolicy
  kRefused,       // elevated, and Windows refused the policy (error says why)
};

struct RedirectionGuardState {
  RedirectionGuard guard = RedirectionGuard::kNotElevated;
  SystemError error = kErrorSuccess;
};

// `Process` answers for the running process:
//   std::optional<bool> Elevated()  whether its token is elevated; nullopt
//                                   where the system cannot say (before
//                                   Vista, which has no guard either)
//   bool CanSetMitigationPolicy()   whether SetProcessMitigationPolicy exists
//   SystemError EnforceRedirectionTrust()  kErrorSuccess once Windows took it
// Run before the job's first file call.
template <typename Process>
RedirectionGuardState GuardRedirectionsIfElevated(Process& process) {
  const std::optional<bool> elevated = process.Elevated();
  if (!elevated.value_or(false)) return {RedirectionGuard::kNotElevated};
  if (!process.CanSetMitigationPolicy()) return {RedirectionGuard::kNotAvailable};
  const SystemError error = process.EnforceRedirectionTrust();
  if (error == kErrorSuccess) return {RedirectionGuard::kOn};
  return {RedirectionGuard::kRefused, error};
}

}  // namespace kolvar
