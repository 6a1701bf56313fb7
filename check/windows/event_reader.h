// Kolvar's events read back from the Application log, each one's text
// rendered through the message file its source registers, as Event Viewer
// shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kolvar::check {

struct LoggedEvent {
  unsigned long id = 0;
  unsigned short type = 0;   // EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE, ...
  std::u16string text;       // rendered through the registered message file
  std::u16string insertion;  // its first insertion string, as the program wrote it
};

// The newest record's number, 0 when the log is empty; nothing where the
// log does not open.
std::optional<unsigned long> NewestRecord();

// Kolvar's events newer than record `mark`, oldest first; nothing where the
// log does not open.
std::optional<std::vector<LoggedEvent>> KolvarEventsAfter(unsigned long mark);

// Message `id` of the registered message file with these insertion
// strings, its closing line break left out; else why not, in brackets.
std::u16string Rendered(unsigned long id, const std::vector<const wchar_t*>& strings);

// "ID 100, Information: <text>" one after another, or "none".
std::string Described(const std::vector<LoggedEvent>& events);

}  // namespace kolvar::check
