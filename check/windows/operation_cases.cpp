/*
 * Turns each promise about a run into a row of data, and supplies the steps that make a row real
 * and judge what it said. MakeCaseFolder lays out the files and links, HoldCaseFile then opens the
 * file that must be busy, and after the run IsCaseTrace compares the debug output with the row's
 * trace. Rows write the folder as {dir}, which InCaseFolder fills in for the arguments and the
 * trace alike, so both name the same paths. The comparison is for the whole line, so a change to
 * the program's wording must be made in these rows as well.
 */
#include "check/windows/operation_cases.h"

#include "check/windows/scratch_folder.h"

namespace kolvar::check {

using Text = std::u16string;

// Does two jobs: it begins OQ-07's trace, and it is the prefix by which IsCaseTrace recognizes a
// row that may end in more than one way. A row that spelled this text differently would be held to
// a single exact line.
const char16_t kPending[] =
    u"Kolvar: removed once the last program holding it closes it (still open elsewhere)";

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its rows.
const std::vector<OperationCase>& OperationCases() {
  // 0x01 | 0x20 = 0x21; with the read-only bit cleared, 0x20 is left, hence "attributes 0x21 ->
  // 0x20" in the rows that use it.
  constexpr DWORD ro_archive = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  // 0x01 | 0x02 | 0x04 | 0x20 = 0x27; clearing read-only leaves 0x26, which shows that the other
  // three bits survive.
  constexpr DWORD ro_hsa = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
  // Fields follow the order of OperationCase. A row that stops after its changes holds no file and
  // makes no links; one with links but no held file writes nullptr and 0 to reach them. An empty
  // set of changes is itself a demand: nothing in the folder may differ afterwards. Each id is
  // five characters long, which RunOperationCase relies on to name the folder.
  static const std::vector<OperationCase> cases = {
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
       u"Kolvar: left alone: blank argument; argument 1: \" \", trimmed: \"\"",
       {}},
      {"OQ-04",
       "A missing file is left alone.",
       {{u"a.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {},
       u"\"{dir}\\missing.txt\"",
       u"Kolvar: left alone: not found (error 2 ERROR_FILE_NOT_FOUND); argument 1: "
       u"\"{dir}\\missing.txt\"",
       {}},
      {"OQ-05",
       "A directory is left alone.",
       {{u"folder\\inside.txt", FILE_ATTRIBUTE_ARCHIVE}},
       {u"folder"},
       u"\"{dir}\\folder\"",
       u"Kolvar: left alone: a directory; argument 1: \"{dir}\\folder\"",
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
       kPending + Text(u"; argument 1: \"{dir}\\shared.txt\"; attributes 0x21 -> 0x20"),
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
       {{u"link", u"target.txt", LinkKind::kToFile}}},
      {"OQ-09",
       "A symbolic link to a directory is left alone.",
       {},
       {u"folder"},
       u"\"{dir}\\link\"",
       u"Kolvar: left alone: a link to a directory; argument 1: \"{dir}\\link\"",
       {},
       nullptr,
       0,
       {{u"link", u"folder", LinkKind::kToDirectory}}},
      {"OQ-10",
       "A junction to a directory is left alone, and so is everything in that directory.",
       {{u"folder\\inside.txt", ro_archive}},
       {u"folder"},
       u"\"{dir}\\junction\"",
       u"Kolvar: left alone: a link to a directory; argument 1: \"{dir}\\junction\"",
       {},
       nullptr,
       0,
       {{u"junction", u"folder", LinkKind::kJunction}}},
      {"OQ-11",
       "A symbolic link whose target is gone is left alone.",
       {},
       {},
       u"\"{dir}\\link\"",
       u"Kolvar: left alone: a link whose target does not open (error 2 ERROR_FILE_NOT_FOUND); "
       u"argument 1: \"{dir}\\link\"",
       {},
       nullptr,
       0,
       {{u"link", u"gone.txt", LinkKind::kToFile}}},
      {"OQ-12",
       "A command line with no argument after the program leaves everything alone.",
       {{u"a.txt", ro_archive}},
       {},
       u"",
       u"Kolvar: left alone: no argument",
       {}},
      {"OQ-13",
       "An unquoted path with a space names only its first piece, relative to the current "
       "folder.",
       {{u"My File.txt", ro_archive}, {u"My", ro_archive}},
       {},
       u"My File.txt",
       u"Kolvar: removed; argument 1: \"My\"; attributes 0x21 -> 0x20",
       {"gone: My"}},
  };
  return cases;
}

Text InCaseFolder(const Text& text, const Text& dir) {
  Text replaced = text;
  const Text from = u"{dir}";
  // The search goes on behind the inserted path, so a folder whose own name contains {dir} is not
  // expanded again and the loop ends. OQ-02's arguments hold {dir} twice, and both are replaced.
  for (auto at = replaced.find(from); at != Text::npos; at = replaced.find(from, at + dir.size())) {
    replaced.replace(at, from.size(), dir);
  }
  return replaced;
}

// Each step needs the one before: CreateDirectoryW makes just the last part of a path, so `dir`
// must have an existing parent and must itself exist before its subfolders.
bool MakeCaseFolder(const OperationCase& c, const Text& dir, std::string& why) {
  ::CreateDirectoryW(win32::Wide(dir), nullptr);
  for (const char16_t* folder : c.folders)
    ::CreateDirectoryW(win32::Wide(dir + u"\\" + folder), nullptr);
  // The folders are there by now, as a name such as folder\inside.txt needs its parent.
  for (const auto& [name, attributes] : c.files) MakeFile(dir + u"\\" + name, attributes);
  for (const CaseLink& link : c.links) {
    const Text name = dir + u"\\" + link.name;
    const Text target = dir + u"\\" + link.target;
    // A junction is a different kind of reparse point from a symbolic link and has its own helper.
    // A symbolic link records at creation whether it points to a directory, so MakeLink is told
    // the kind; it cannot be left to the target, which in OQ-11 does not exist.
    const bool made = link.kind == LinkKind::kJunction
                          ? MakeJunction(name, target, why)
                          : MakeLink(name, target, link.kind == LinkKind::kToDirectory, why);
    // Windows may refuse symbolic links to an account without the right to make them. The caller
    // reports `why` and skips the case, as the program has not been tried.
    if (!made) return false;
  }
  return true;
}

// The handle returned is the hold itself: the caller must keep it for the whole run, since closing
// it would let OQ-06's file be deleted.
win32::ScopedFile HoldCaseFile(const OperationCase& c, const Text& dir) {
  if (c.held == nullptr) return win32::ScopedFile();
  // The sharing decides the case. Without FILE_SHARE_DELETE, another open for deletion fails with
  // error 32 (OQ-06); with it the deletion is accepted while this handle is still open (OQ-07).
  return win32::ScopedFile(::CreateFileW(win32::Wide(dir + u"\\" + c.held), GENERIC_READ,
                                         c.held_sharing, nullptr, OPEN_EXISTING, 0, nullptr));
}

namespace {

// The line without an elevated run's "; redirection guard: ..." part, which
// says whether Windows took the guard: a fact of the machine, not the case.
Text WithoutGuard(Text line) {
  const Text part = u"; redirection guard: ";
  const std::size_t start = line.find(part);
  if (start == Text::npos) return line;
  // The end is sought behind the part's own "; ", so "A; redirection guard: x; command line: y"
  // becomes "A; command line: y". Where no "; " follows, find gives npos and the erase runs to the
  // end of the line.
  line.erase(start, line.find(u"; ", start + part.size()) - start);
  return line;
}

}  // namespace

bool IsCaseTrace(const OperationCase& c, const Text& dir, const Text& command_line,
                 const Text& debug_output, bool name_stayed) {
  const Text line = WithoutGuard(debug_output);
  // The row stops before the command line, which is added here exactly as the program was started
  // with it.
  const Text expected = InCaseFolder(c.trace, dir) + u"; command line: " + command_line;
  const Text pending = kPending;
  // For an ordinary row the whole output must be equal, so a line written twice or with anything
  // added fails.
  if (expected.compare(0, pending.size(), pending) != 0) return line == expected;
  // What follows the decision, from "; argument 1:" on, is the same whichever way the pending
  // removal ended.
  const Text rest = expected.substr(pending.size());
  if (!name_stayed) return line == u"Kolvar: removed" + rest;
  // With the name still there, the plain decision and the one naming error 303 are both right;
  // "removed" is not, as the name was seen after the run.
  return line == expected || line == pending + u" (error 303 ERROR_DELETE_PENDING)" + rest;
}

}  // namespace kolvar::check
