// What the machine's event-log policy asks of a run: whether its decision
// goes to the Application event log, as which type of event and under which
// event ID. Portable; removal/windows/event_log.h reads the policy and
// writes the event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "removal/run_trace.h"

namespace kolvar {

// The policy's registry key under HKEY_LOCAL_MACHINE and its REG_DWORD
// value. The Group Policy template (resources/policy/) writes exactly these;
// a test compares the two.
inline constexpr char16_t kPolicyKey[] = u"SOFTWARE\\Policies\\Kolvar";
inline constexpr char16_t kPolicyValue[] = u"EventLog";
// The event source; its events go to the Application log.
inline constexpr char16_t kEventSource[] = u"Kolvar";

enum class EventLogLevel {
  kOff,         // nothing recorded (value absent, 0, or anything unexpected)
  kFileStayed,  // 1: runs in which the named entry was a file and stayed
  kEveryRun,    // 2: every run
};

// The level a REG_DWORD value sets; `dword` is empty when the value is
// absent or not a REG_DWORD. Any number but 1 and 2 means off.
EventLogLevel EventLogLevelFrom(std::optional<std::uint32_t> dword);

enum class EventType { kInformation, kWarning };

struct RunEvent {
  EventType type;
  std::uint32_t id;  // the message ID in the program's message table
};

// True where the named entry was a file and it is still there because of
// how the run went: not removed, or left alone once it had been found.
bool FileStayed(Outcome outcome);

// The stable event ID of each decision; resources/kolvar_messages.mc holds a
// message for each.
std::uint32_t EventId(Outcome outcome);

// The event one run records at that level, or none.
std::optional<RunEvent> EventFor(EventLogLevel level, Outcome outcome);

// The longest insertion string the event log takes.
inline constexpr std::size_t kLongestEventString = 31839;

// The trace line as the event's text: cut to the longest string the log
// takes (the command line comes last), never between a surrogate pair.
std::u16string_view EventText(std::u16string_view line);

}  // namespace kolvar
