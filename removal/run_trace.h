// The record of what one run decided, and the one line of text the program
// leaves in the debug output (OutputDebugStringW) when it ends: invisible
// unless a debugger or a debug-output viewer listens, and the only way to
// learn afterwards why a file stayed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "removal/file_system.h"
#include "removal/redirection_guard.h"

namespace kolvar {

// Why the run ended as it did. Each "left alone" outcome touched nothing.
enum class Outcome {
  kUndecided,           // the run stopped before it decided (never traced)
  kNoArgument,          // left alone: the command line has no argument 1
  kBlank,               // left alone: argument 1 is only spaces and control characters
  kNotFound,            // left alone: the name does not exist (error)
  kDirectory,           // left alone: a directory
  kLinkToDirectory,     // left alone: a link to a directory
  kTargetGone,          // left alone: a link whose target does not open: not found (error 2 or 3)
  kTargetDoesNotOpen,   // left alone: a link whose target does not open otherwise (error)
  kNotListed,           // left alone: unreadable and not listed as a file (error)
  kNoLongerAFile,       // left alone: gone or changed before the removal
  kVolumeCheckFailed,   // left alone: a link's volume root cannot be queried (error)
  kChangedBeforeCheck,  // left alone: the link changed before the volume check
  kNotCleared,          // left alone: the read-only step failed otherwise
  kRemoved,             // removed
  kRemovalPending,      // removed, but the name stays while another program holds it open
  kNotRemoved,          // the removal failed (error)
};

struct RunTrace {
  // The command line as the process got it; it outlives the run.
  std::u16string_view command_line;
  // Argument 1 exactly as split, when there is one.
  std::optional<PathText> argument;
  Outcome outcome = Outcome::kUndecided;
  // The system error behind the outcome, where there is one.
  SystemError error = kErrorSuccess;

  // The attributes of the file the path leads to (a link's target), when
  // the read-only bit was found set, and what happened to them.
  enum class Attributes { kNotRead, kUnreadable, kReadOnlyClear, kChanged, kWriteFailed };
  Attributes attributes = Attributes::kNotRead;
  AttributeWord attributes_before = 0;
  AttributeWord attributes_after = 0;
  SystemError write_error = kErrorSuccess;

  // What an elevated run did about junctions that others made; a run that
  // is not elevated leaves its line as it always was.
  RedirectionGuardState redirection_guard;

  // Set when the event-log policy asked for an event and the log did not
  // take it; the line then says so.
  SystemError event_log_error = kErrorSuccess;

  // Records argument 1; without memory for the copy the trace just lacks it,
  // so tracing can never change how the run ends.
  void SetArgument(const PathText& path) noexcept;
  void Decide(Outcome decided, SystemError cause = kErrorSuccess) {
    outcome = decided;
    error = cause;
  }
};

// The trace as one line: the outcome first, then argument 1, the
// attributes where they mattered, an elevated run's redirection guard, an
// event the log did not take, and the whole command line last (a viewer
// may cut a long line short). Control characters and unpaired surrogates are
// written as <U+XXXX>, a form no Windows file name can hold.
std::u16string TraceLine(const RunTrace& trace);

// The symbolic name of a system error the removal can meet
// ("ERROR_SHARING_VIOLATION"), or nullptr for one not in the table.
const char* SystemErrorName(SystemError error);

}  // namespace kolvar
