// What the machine's event-log policy asks of a run: whether its decision
// goes to the Application event log, as which type of event and under which
// event ID. Portable; removal/windows/event_log.h reads the policy and
// writes the event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "removal/run_trace.h"

namespace kolvar {

// The policy's registry key under HKEY_LOCAL_MACHINE and its REG_DWORD
// value. The Group Policy template (resources/policy/) writes exactly these;
// a test compares the two. WOW64 shares HKLM\SOFTWARE\Policies between
// its 32-bit and 64-bit views on every 64-bit Windows, so both programs
// read the value that 64-bit tools write, each in its own view.
inline constexpr char16_t kPolicyKey[] = u"SOFTWARE\\Policies\\Kolvar";
inline constexpr char16_t kPolicyValue[] = u"EventLog";
// The event source; its events go to the Application log.
inline constexpr char16_t kEventSource[] = u"Kolvar";

enum class EventLogLevel {
  kOff,                  // nothing recorded (value absent, 0, or anything unexpected)
  kFileMayStillBeThere,  // 1: runs after which the named entry may still be there
  kEveryRun,             // 2: every run
};

// The level a REG_DWORD value sets; `dword` is empty when the value is
// absent or not a REG_DWORD. Any number but 1 and 2 means off.
EventLogLevel EventLogLevelFrom(std::optional<std::uint32_t> dword);

enum class EventType { kInformation, kWarning };

struct RunEvent {
  EventType type;
  std::uint32_t id;  // the message ID in the program's message table
};

// True where the named entry may still be there after the run: a file not
// removed or left alone once it had been found, a link whose target exists
// but does not open, or a name whose attributes are unreadable and that the
// search does not list. False only where nothing the run was asked to
// remove is left (or there was nothing to remove).
bool FileMayStillBeThere(Outcome outcome);

// The stable event ID of each decision; resources/kolvar_messages.mc holds a
// message for each. 100s: nothing the run was asked to remove is left;
// 200s: the named entry may still be there (FileMayStillBeThere).
std::uint32_t EventId(Outcome outcome);

// The event one run records at that level, or none.
std::optional<RunEvent> EventFor(EventLogLevel level, Outcome outcome);

// Where the run's record goes: the event log (kErrorSuccess when it took
// the event, else why not) and the debug output.
using EventReporter = SystemError (*)(const RunEvent& event, std::u16string_view text);
using TraceWriter = void (*)(const std::u16string& line);

// Records the run's end: the event the level asks for, with the trace line
// as its text (cut as EventText cuts it), then the trace line, which so can
// say that the log did not take the event. Nothing that goes wrong here
// changes how the run ends.
void RecordRun(RunTrace& trace, EventLogLevel level, EventReporter report,
               TraceWriter write) noexcept;

// The longest insertion string the event log takes.
inline constexpr std::size_t kLongestEventString = 31839;

// The trace line as the event's text: cut to the longest string the log
// takes (the command line comes last), never between a surrogate pair.
std::u16string_view EventText(std::u16string_view line);

}  // namespace kolvar
