#include "removal/windows/win32_process.h"

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar {
namespace {

using SetProcessMitigationPolicyFunction = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

SetProcessMitigationPolicyFunction SetPolicy() {
  return win32::Kernel32Function<SetProcessMitigationPolicyFunction>("SetProcessMitigationPolicy");
}

}  // namespace

std::optional<bool> Win32Process::Elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  const win32::ScopedKernelHandle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
    return std::nullopt;
  }
  return elevation.TokenIsElevated != 0;
}

bool Win32Process::CanSetMitigationPolicy() { return SetPolicy() != nullptr; }

SystemError Win32Process::EnforceRedirectionTrust() {
  const auto set_policy = SetPolicy();
  if (set_policy == nullptr) return ERROR_PROC_NOT_FOUND;
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  policy.EnforceRedirectionTrust = 1;
  if (set_policy(ProcessRedirectionTrustPolicy, &policy, sizeof policy)) return kErrorSuccess;
  return ::GetLastError();
}

}  // namespace kolvar
