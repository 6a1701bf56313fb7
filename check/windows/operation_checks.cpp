#include "check/windows/operation_checks.h"

#include <set>
#include <tuple>
#include <utility>

#include "check/windows/console.h"
#include "check/windows/debugged_run.h"
#include "check/windows/scratch_folder.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {
namespace {

using Text = std::u16string;

std::string U8(const Text& text) { return ToUtf8(text); }

Text Replace(Text text, const Text& from, const Text& to) {
  for (auto at = text.find(from); at != Text::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct OperationCase {
  const char* id;
  const char* purpose;
  std::vector<std::pair<const char16_t*, DWORD>> files;  // made in the case's folder
  std::vector<const char16_t*> folders;
  // After the program's quoted path; {dir} is the case's folder.
  const char16_t* arguments;
  const char16_t* trace;          // the trace line's start; {dir} as above
  std::set<std::string> changes;  // as Changes() says them
  // A file held open by KolvarCheck while the program runs, with this sharing.
  const char16_t* held = nullptr;
  DWORD held_sharing = 0;
  // Links made first: (link, target, to a directory).
  std::vector<std::tuple<const char16_t*, const char16_t*, bool>> links = {};
};

const char16_t kPending[] =
    u"Kolvar: removed once the last program holding it closes it (still open elsewhere)";

std::vector<OperationCase> OperationCases() {
  constexpr DWORD ro_archive = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  constexpr DWORD ro_hsa = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
  return {
      {"OQ-01",
       "A read-only file with spaces in its name is removed.",
       {{u"My File.txt", ro_archive}, {u"other.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {},
       u"\"{dir}\\My File.txt\"",
       u"Kolvar: removed; argument 1: \"{dir}\\My File.txt\"; attributes 0x21 -> 0x20",
       {"gone: My File.txt"}},
      {"OQ-02",
       "Only argument 1 counts.",
       {{u"a.txt", FILE_ATTRIBUTE_ARCHIVE}, {u"b.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {},
       u"\"{dir}\\a.txt\" \"{dir}\\b.txt\"",
       u"Kolvar: removed; argument 1: \"{dir}\\a.txt\"",
       {"gone: a.txt"}},
      {"OQ-03",
       "A blank argument is left alone.",
       {{u"a.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {},
       u"\" \"",
       u"Kolvar: left alone: blank argument",
       {}},
      {"OQ-04",
       "A missing file is left alone.",
       {{u"a.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {},
       u"\"{dir}\\missing.txt\"",
       u"Kolvar: left alone: not found (error 2 ERROR_FILE_NOT_FOUND)",
       {}},
      {"OQ-05",
       "A directory is left alone.",
       {{u"folder\\inside.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {u"folder"},
       u"\"{dir}\\folder\"",
       u"Kolvar: left alone: a directory",
       {}},
      {"OQ-06",
       "A file held open without delete sharing stays, the trace naming error 32; its hidden, "
       "system and archive bits are kept.",
       {{u"held.txt", ro_hsa}},
       {},
       u"\"{dir}\\held.txt\"",
       u"Kolvar: not removed (error 32 ERROR_SHARING_VIOLATION); argument 1: \"{dir}\\held.txt\"; "
       u"attributes 0x27 -> 0x26",
       {"attributes 0x27 -> 0x26: held.txt"},
       u"held.txt",
       FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"OQ-07",
       "A file held open with delete sharing is reported as pending, and goes once its holder "
       "closes it.",
       {{u"shared.txt", ro_archive}},
       {},
       u"\"{dir}\\shared.txt\"",
       kPending,
       {"gone: shared.txt"},
       u"shared.txt",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"OQ-08",
       "A symbolic link to a read-only file goes; its target stays, made writable.",
       {{u"target.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}},
       {},
       u"\"{dir}\\link\"",
       u"Kolvar: removed; argument 1: \"{dir}\\link\"; attributes 0x03 -> 0x02",
       {"gone: link", "attributes 0x03 -> 0x02: target.txt"},
       nullptr,
       0,
       {{u"link", u"target.txt", false}}},
      {"OQ-09",
       "A symbolic link to a directory is left alone.",
       {},
       {u"folder"},
       u"\"{dir}\\link\"",
       u"Kolvar: left alone: a link to a directory",
       {},
       nullptr,
       0,
       {{u"link", u"folder", true}}},
  };
}

std::string EntryCount(const OperationCase& c) {
  const std::size_t count = c.files.size() + c.folders.size() + c.links.size();
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string CriterionOf(const OperationCase& c, const Text& dir) {
  std::string criterion = "Exit code 0; the trace line begins \"" +
                          U8(Replace(c.trace, u"{dir}", dir)) +
                          "\"; the folder's changes: " + Listed(c.changes) +
                          "; no window of the program visible at any moment.";
  if (c.trace == Text(kPending)) {
    criterion += " (Where Windows removes the name at once, the trace says \"Kolvar: removed\".)";
  }
  return criterion;
}

Check RunOperationCase(const OperationCase& c, const Text& program, const Text& scratch) {
  const Text dir = scratch + u"\\" + Text(c.id, c.id + 5);
  const Text command_line = u"\"" + program + u"\" " + Replace(c.arguments, u"{dir}", dir);
  Check check{c.id,
              c.purpose,
              "In a new folder " + U8(dir) + " with the case's " + EntryCount(c) +
                  " made first, start the program with CreateProcessW on the exact command line " +
                  U8(command_line) +
                  ", as its debugger, watching its top-level windows while "
                  "it runs (the shown-window event and polling), and compare the folder before and "
                  "after.",
              CriterionOf(c, dir),
              "",
              Verdict::kFailed};
  ::CreateDirectoryW(win32::Wide(dir), nullptr);
  for (const char16_t* folder : c.folders)
    ::CreateDirectoryW(win32::Wide(dir + u"\\" + folder), nullptr);
  for (const auto& [name, attributes] : c.files) MakeFile(dir + u"\\" + name, attributes);
  for (const auto& [link, target, to_directory] : c.links) {
    std::string why;
    if (!MakeLink(dir + u"\\" + link, dir + u"\\" + target, to_directory, why)) {
      check.actual = why;
      check.verdict = Verdict::kSkipped;
      return check;
    }
  }
  win32::ScopedFile holder;
  if (c.held != nullptr) {
    holder = win32::ScopedFile(::CreateFileW(win32::Wide(dir + u"\\" + c.held), GENERIC_READ,
                                             c.held_sharing, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  const auto before = Snapshot(dir);
  const DebuggedRun run = RunDebugged(program, command_line, dir);
  auto after = Snapshot(dir);
  const bool name_stayed_while_held = c.held != nullptr && after.count(c.held) != 0;
  holder.reset();
  if (c.held != nullptr) after = Snapshot(dir);
  if (!run.started) {
    check.actual =
        "the program did not start (CreateProcessW: error " + std::to_string(run.start_error) + ")";
    return check;
  }
  Text expected = Replace(c.trace, u"{dir}", dir);
  // The pending case: a system that removes the name at once says "removed".
  if (expected == kPending && !name_stayed_while_held) expected = u"Kolvar: removed;";
  const std::set<std::string> changes = Changes(before, after);
  const bool trace_ok = run.debug_output.compare(0, expected.size(), expected) == 0;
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
