/*
 * Runs the program under test once for each operation case and turns what was observed into a
 * Check. For each row it makes a folder, opens the held file, takes a snapshot, runs the program
 * as its debugger, and takes a snapshot again. The verdict joins the exit code, the trace line,
 * the folder's changes and the windows seen, and one that is off fails the case. The order around
 * the held file matters: its name is looked for while the handle is open, its final state after
 * the handle is closed.
 */
#include "check/windows/operation_checks.h"

#include "check/windows/console.h"
#include "check/windows/debugged_run.h"
#include "check/windows/operation_cases.h"
#include "check/windows/scratch_folder.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {
namespace {

using Text = std::u16string;

std::string U8(const Text& text) { return ToUtf8(text); }

// Counts what the row lists, not the case's folder itself: OQ-10 has one file, one folder and one
// junction, so "3 entries".
std::string EntryCount(const OperationCase& c) {
  const std::size_t count = c.files.size() + c.folders.size() + c.links.size();
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string CriterionOf(const OperationCase& c, const Text& dir) {
  std::string criterion =
      "Exit code 0; the trace line, written once, is \"" + U8(InCaseFolder(c.trace, dir)) +
      "\", then (elevated) the redirection guard's part, then the command "
      "line; " +
      (c.changes.empty() ? std::string("nothing in the folder changes.")
                         : "the folder's changes: " + Listed(c.changes) + ", and nothing else.") +
      " No window of the program visible at any moment.";
  // The same prefix test as in IsCaseTrace, so the criterion printed allows the other ending just
  // where the comparison does.
  if (c.trace.compare(0, Text(kPending).size(), kPending) == 0) {
    criterion += " (Where Windows removes the name at once, the trace says \"Kolvar: removed\".)";
  }
  return criterion;
}

Check RunOperationCase(const OperationCase& c, const Text& program, const Text& scratch) {
  // Widens the id's five ASCII characters, giving for example scratch\OQ-01; a shorter id would be
  // read past its end.
  const Text dir = scratch + u"\\" + Text(c.id, c.id + 5);
  const Text command_line = u"\"" + program + u"\" " + InCaseFolder(c.arguments, dir);
  // The verdict starts as failed, so a return before the judgement, as when the program does not
  // start, needs no verdict of its own.
  Check check{c.id,
              c.purpose,
              "In a new folder " + U8(dir) + " with the case's " + EntryCount(c) +
                  " made first, start the program in that folder with CreateProcessW on the exact "
                  "command line " +
                  U8(command_line) +
                  ", as its debugger, watching its top-level windows while it runs (the "
                  "shown-window event and polling), and compare the folder before and after.",
              CriterionOf(c, dir),
              "",
              Verdict::kFailed};
  std::string why;
  if (!MakeCaseFolder(c, dir, why)) {
    check.actual = why;
    check.verdict = Verdict::kSkipped;
    return check;
  }
  // Opened before the first snapshot, so that both snapshots and the run find the file in the same
  // state.
  win32::ScopedFile holder = HoldCaseFile(c, dir);
  const auto before = Snapshot(dir);
  const DebuggedRun run = RunDebugged(program, command_line, dir);
  auto after = Snapshot(dir);
  // Must be read from the snapshot taken before the release: afterwards a pending file is gone in
  // either case, and IsCaseTrace could not tell which trace to expect.
  const bool name_stayed_while_held = c.held != nullptr && after.count(c.held) != 0;
  holder.reset();
  // A file deleted under a sharing holder goes when the last handle closes, so OQ-07's "gone:
  // shared.txt" can be relied on from this second look. OQ-06's file is still there, with 0x26.
  if (c.held != nullptr) after = Snapshot(dir);
  if (!run.started) {
    check.actual =
        "the program did not start (CreateProcessW: error " + std::to_string(run.start_error) + ")";
    return check;
  }
  const std::set<std::string> changes = Changes(before, after);
  const bool trace_ok = IsCaseTrace(c, dir, command_line, run.debug_output, name_stayed_while_held);
  check.actual =
      std::string(run.ended ? "exit code " + std::to_string(run.exit_code)
                            : "did not end within 20 s") +
      "; trace line: " + (run.debug_output.empty() ? std::string("none") : U8(run.debug_output)) +
      "; the folder's changes: " + Listed(changes);
  for (const SeenWindow& window : run.visible_windows) {
    check.actual += "; a window was visible: " + Described(window);
  }
  check.actual += run.visible_windows.empty() ? "; no window was visible" : "";
  if (!run.watch_fault.empty()) check.actual += " (" + run.watch_fault + ")";
  // The changes must equal the row's set, so an extra change fails the case just as a lacking one
  // does.
  check.verdict = run.ended && run.exit_code == 0 && trace_ok && changes == c.changes &&
                          run.visible_windows.empty()
                      ? Verdict::kPassed
                      : Verdict::kFailed;
  return check;
}

}  // namespace

std::vector<Check> OperationChecks(const Text& program, const Text& scratch) {
  std::vector<Check> checks;
  for (const OperationCase& c : OperationCases())
    checks.push_back(RunOperationCase(c, program, scratch));
  return checks;
}

}  // namespace kolvar::check
