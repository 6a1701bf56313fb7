#include "removal/windows/event_log.h"

#include <string>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar {
namespace {

// The thread's last error, never 0 after a call that said it failed.
SystemError LastFailure() {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

}  // namespace

EventLogLevel ReadEventLogPolicy() {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0, KEY_QUERY_VALUE, &opened) !=
      ERROR_SUCCESS) {
    return EventLogLevel::kOff;
  }
  const win32::ScopedRegistryKey key(opened);
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (::RegQueryValueExW(key.get(), win32::Wide(kPolicyValue), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value)) {
    return EventLogLevelFrom(std::nullopt);
  }
  return EventLogLevelFrom(value);
}

SystemError ReportRunEvent(const RunEvent& event, std::u16string_view text) {
  const win32::ScopedEventSource source(::RegisterEventSourceW(nullptr, win32::Wide(kEventSource)));
  if (!source) return LastFailure();
  const std::u16string string(text);
  const wchar_t* strings[] = {win32::Wide(string)};
  const WORD type =
      event.type == EventType::kWarning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE;
  if (!::ReportEventW(source.get(), type, 0, event.id, nullptr, 1, 0, strings, nullptr)) {
    return LastFailure();
  }
  return kErrorSuccess;
}

}  // namespace kolvar
