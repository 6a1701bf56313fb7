// KolvarCheck's explain: Kolvar's own rules run over the overlay, and what
// they decided said as a would-be run ("would remove", "would leave alone:
// a directory"), with the event the policy would record.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "check/overlay_file_system.h"
#include "removal/event_log_policy.h"
#include "removal/run_trace.h"

namespace kolvar::check {

// One would-be run. The trace views the command line held here, so it is
// neither copied nor moved.
struct Explanation {
  explicit Explanation(std::u16string line) : command_line(std::move(line)) {}
  Explanation(const Explanation&) = delete;
  Explanation& operator=(const Explanation&) = delete;

  const std::u16string command_line;
  RunTrace trace;
  // What the removal's open met, where the run got as far as the removal.
  std::optional<DeleteProbe> removal;
};

// Runs what Kolvar's creation handler runs on `explanation.command_line`.
void Explain(OverlayFileSystem& fs, Explanation& explanation);

// The command line that starts Kolvar on `path`: the path quoted after the
// program's name. Argument 1 of it is the path unless the path holds a
// double quote, which no command line can pass.
std::u16string CommandLineFor(const PathText& path);

// The decision as a would-be run says it: "would clear the read-only bit,
// then remove", then the trace line's details (error, argument 1,
// attributes), without the command line.
std::u16string Decision(const RunTrace& trace);

// The event the decision has ("event 200, a warning, at levels 1 and 2") and
// whether the policy `level` records it.
std::u16string EventNote(Outcome outcome, EventLogLevel level);

// What the removal's open met, in words.
std::u16string RemovalOpenNote(const std::optional<DeleteProbe>& removal);

// The redirection guard as a trace line says it ("on", "not available on
// this Windows", "refused (error N NAME)"), or "off: not elevated".
std::u16string GuardText(const RedirectionGuardState& state);

// The policy level in words: "off", "level 1: runs after which the file may
// still be there", "level 2: every run".
std::u16string LevelText(EventLogLevel level);

}  // namespace kolvar::check
