#include "check/windows/where_it_runs.h"

#include <optional>

#include "check/windows/console.h"
#include "removal/windows/win32_process.h"
#include "win32/windows_api.h"

namespace kolvar::check {

std::u16string ElevationText() {
  Win32Process process;
  const std::optional<bool> elevated = process.Elevated();
  if (!elevated) return u"elevation not known";
  return *elevated ? u"elevated" : u"not elevated";
}

bool HasAdministratorRights() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  const bool answered = ::CheckTokenMembership(nullptr, administrators, &member) != FALSE;
  ::FreeSid(administrators);
  return answered && member != FALSE;
}

std::string WithoutAdministratorRights(const std::string& need) {
  return "needs administrator rights in effect (" + need +
         ": an elevated run where User Account Control is on); this run is " +
         ToUtf8(ElevationText()) + ", without them";
}

RedirectionGuardState GuardAsKolvarDoes() {
  Win32Process process;
  return GuardRedirectionsIfElevated(process);
}

std::u16string ProcessArchitecture() {
#ifdef _WIN64
  return u"x64";
#else
  BOOL wow64 = FALSE;
  if (::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64) {
    return u"x86 on 64-bit Windows (WOW64: names under System32 reach SysWOW64)";
  }
  return u"x86";
#endif
}

}  // namespace kolvar::check
