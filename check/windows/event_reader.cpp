/*
 * Reads one source's records back out of the Application log and turns each into readable text.
 * The number NewestRecord gives can serve as the mark for KolvarEventsAfter, which walks the log
 * backwards from its newest record until it meets that mark. Records of other sources are passed
 * over; for the rest, the strings stored in the record go to Rendered, which loads the registered
 * message file anew for each call. Described joins the events into one line for a report.
 */
#include "check/windows/event_reader.h"

#include <cwchar>

#include "check/windows/console.h"
#include "check/windows/installation_checks.h"
#include "check/windows/machine.h"
#include "removal/event_log_policy.h"
#include "win32/windows_api.h"

namespace kolvar::check {

std::u16string Rendered(unsigned long id, const std::vector<const wchar_t*>& strings) {
  const auto file = RegistryString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile");
  if (!file) return u"(no EventMessageFile registered)";
  // Mapped as data, the file runs no code, so a message file built for another architecture can be
  // read too.
  const HMODULE messages = ::LoadLibraryExW(win32::Wide(*file), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (messages == nullptr) return u"(the message file does not load: " + *file + u")";
  wchar_t* text = nullptr;
  // FormatMessageW allocates the text itself and stores its address in `text`, hence the cast and
  // the LocalFree below. It takes `strings` as a bare array without a count, so there must be one
  // for each insert the message names.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      messages, id, 0, reinterpret_cast<wchar_t*>(&text), 0,
      reinterpret_cast<va_list*>(const_cast<wchar_t**>(strings.data())));
  std::u16string rendered = length == 0 ? u"(no message " + Ascii(std::to_string(id).c_str()) + u")"
                                        : win32::FromWide(text, length);
  ::LocalFree(text);
  ::FreeLibrary(messages);
  // The message compiler ends every message with CR LF.
  while (!rendered.empty() && (rendered.back() == u'\n' || rendered.back() == u'\r')) {
    rendered.pop_back();
  }
  return rendered;
}

std::optional<unsigned long> NewestRecord() {
  const HANDLE log = ::OpenEventLogW(nullptr, L"Application");
  if (log == nullptr) return std::nullopt;
  DWORD oldest = 0;
  DWORD count = 0;
  const bool read =
      ::GetOldestEventLogRecord(log, &oldest) && ::GetNumberOfEventLogRecords(log, &count);
  ::CloseEventLog(log);
  if (!read) return std::nullopt;
  // With the oldest record numbered 101 and 50 records held, the newest is 150. Record numbers
  // start at 1, so 0 as a mark lets every record through.
  return count == 0 ? 0 : oldest + count - 1;
}

std::optional<std::vector<LoggedEvent>> KolvarEventsAfter(unsigned long mark) {
  const HANDLE log = ::OpenEventLogW(nullptr, L"Application");
  if (log == nullptr) return std::nullopt;
  std::vector<LoggedEvent> events;
  std::vector<BYTE> buffer(64 * 1024);
  bool older = false;
  while (!older) {
    DWORD read = 0;
    DWORD needed = 0;
    if (!::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &read, &needed)) {
      if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // Not even one record fitted. Nothing was consumed, so the same read is made again with
        // the size asked for.
        buffer.resize(needed);
        continue;
      }
      break;  // ERROR_HANDLE_EOF: no older record
    }
    for (DWORD at = 0; at < read;) {
      const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
      // Moved on before the filters, so that `continue` below goes to the next record.
      at += record->Length;
      if (record->RecordNumber <= mark) {
        // Records come newest first, so the first one at or below the mark ends both loops.
        older = true;
        break;
      }
      // The source name follows the fixed part of the record directly.
      const auto* source = reinterpret_cast<const wchar_t*>(record + 1);
      if (win32::FromWide(source) != kEventSource) continue;
      std::vector<const wchar_t*> strings;
      const auto* string = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(record) +
                                                            record->StringOffset);
      for (WORD i = 0; i < record->NumStrings; ++i) {
        strings.push_back(string);
        // The strings lie back to back, each ending in a NUL. The pointers go into `buffer` and
        // hold only until the next read.
        string += std::wcslen(string) + 1;
      }
      // Event IDs carry the severity and facility in their top bits.
      events.insert(
          events.begin(),
          {record->EventID & 0xFFFF, record->EventType, Rendered(record->EventID, strings),
           strings.empty() ? std::u16string() : win32::FromWide(strings.front())});
    }
  }
  ::CloseEventLog(log);
  return events;
}

std::string Described(const std::vector<LoggedEvent>& events) {
  std::string text;
  for (const LoggedEvent& event : events) {
    const char* type = event.type == EVENTLOG_INFORMATION_TYPE ? "Information"
                       : event.type == EVENTLOG_WARNING_TYPE   ? "Warning"
                       : event.type == EVENTLOG_ERROR_TYPE     ? "Error"
                                                               : "another type";
    text += (text.empty() ? "" : "; ") + std::string("ID ") + std::to_string(event.id) + ", " +
            type + ": " + ToUtf8(event.text);
  }
  return text.empty() ? "none" : text;
}

}  // namespace kolvar::check
