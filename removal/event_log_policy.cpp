#include "removal/event_log_policy.h"

namespace kolvar {

EventLogLevel EventLogLevelFrom(std::optional<std::uint32_t> dword) {
  if (!dword) return EventLogLevel::kOff;
  switch (*dword) {
    case 1:
      return EventLogLevel::kFileMayStillBeThere;
    case 2:
      return EventLogLevel::kEveryRun;
    default:
      return EventLogLevel::kOff;
  }
}

bool FileMayStillBeThere(Outcome outcome) {
  // No default, as for the IDs below: each new outcome is placed here.
  switch (outcome) {
    case Outcome::kNotRemoved:
    case Outcome::kNotCleared:
    case Outcome::kVolumeCheckFailed:
    case Outcome::kChangedBeforeCheck:
    case Outcome::kNoLongerAFile:
    case Outcome::kRemovalPending:     // the name stays until its last holder closes it
    case Outcome::kTargetDoesNotOpen:  // the target exists: a file, perhaps, that stays
    case Outcome::kNotListed:          // unreadable is not gone: a share that does not answer
      return true;
    case Outcome::kUndecided:
    case Outcome::kNoArgument:
    case Outcome::kBlank:
    case Outcome::kNotFound:
    case Outcome::kDirectory:
    case Outcome::kLinkToDirectory:
    case Outcome::kTargetGone:
    case Outcome::kRemoved:
      return false;
  }
  return false;
}

// IDs never change meaning: deployers filter and alert on them. The 100s
// are runs that left nothing behind they were asked to remove, the 200s
// runs after which the named entry may still be there; 107 was never
// published and stays unused. No default: a new outcome does not compile
// until it has an ID here and a message in the table.
std::uint32_t EventId(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRemoved:
      return 100;
    case Outcome::kNoArgument:
      return 101;
    case Outcome::kBlank:
      return 102;
    case Outcome::kNotFound:
      return 103;
    case Outcome::kDirectory:
      return 104;
    case Outcome::kLinkToDirectory:
      return 105;
    case Outcome::kTargetGone:
      return 106;
    case Outcome::kUndecided:
      return 199;
    case Outcome::kNotRemoved:
      return 200;
    case Outcome::kNotCleared:
      return 201;
    case Outcome::kVolumeCheckFailed:
      return 202;
    case Outcome::kChangedBeforeCheck:
      return 203;
    case Outcome::kNoLongerAFile:
      return 204;
    case Outcome::kRemovalPending:
      return 205;
    case Outcome::kTargetDoesNotOpen:
      return 206;
    case Outcome::kNotListed:
      return 207;
  }
  return 199;
}

std::optional<RunEvent> EventFor(EventLogLevel level, Outcome outcome) {
  const bool may_be_there = FileMayStillBeThere(outcome);
  switch (level) {
    case EventLogLevel::kOff:
      return std::nullopt;
    case EventLogLevel::kFileMayStillBeThere:
      if (!may_be_there) return std::nullopt;
      break;
    case EventLogLevel::kEveryRun:
      break;
  }
  return RunEvent{may_be_there ? EventType::kWarning : EventType::kInformation, EventId(outcome)};
}

void RecordRun(RunTrace& trace, EventLogLevel level, EventReporter report,
               TraceWriter write) noexcept {
  try {
    if (const auto event = EventFor(level, trace.outcome)) {
      const std::u16string line = TraceLine(trace);
      trace.event_log_error = report(*event, EventText(line));
    }
  } catch (...) {
  }
  try {
    write(TraceLine(trace));
  } catch (...) {
  }
}

std::u16string_view EventText(std::u16string_view line) {
  if (line.size() <= kLongestEventString) return line;
  std::size_t size = kLongestEventString;
  const char16_t last = line[size - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --size;  // a high surrogate whose pair is cut off
  return line.substr(0, size);
}

}  // namespace kolvar
