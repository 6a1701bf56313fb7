#include "removal/run_trace.h"

#include <gtest/gtest.h>

#include <functional>

#include "removal/removal.h"
#include "tests/support/fake_file_system.h"

namespace kolvar {
namespace {

using test::FakeFileSystem;
using test::Narrow;

// The whole job as the program runs it, traced or not.
void RunJob(FakeFileSystem& fs, std::u16string_view command_line, RunTrace* trace) {
  if (const auto target = RemovalTarget(fs, command_line, trace)) {
    DeleteNamedFile(fs, *target, trace);
  }
}

void Populate(FakeFileSystem& fs) {
  fs.Add(u"C:\\ro.txt", kAttrReadOnly | kAttrArchive);
  fs.Add(u"C:\\plain.txt", kAttrArchive);
  fs.Add(u"C:\\busy.txt", kAttrReadOnly | kAttrArchive).delete_error = kErrorSharingViolation;
  fs.Add(u"C:\\locked.txt", kAttrReadOnly).set_error = kErrorAccessDenied;
  fs.Add(u"C:\\odd.txt", kAttrArchive).delete_error = 4711;
  {
    test::FakeEntry stuck;
    stuck.attributes = kAttrReadOnly;
    stuck.set_error = kErrorAccessDenied;
    stuck.delete_error = kErrorSharingViolation;
    fs.Add(u"C:\\stuck.txt", stuck);
  }
  // Held open with delete sharing: the name stays after the removal, still
  // answering, or answering that its removal is pending.
  fs.Add(u"C:\\shared.txt", kAttrReadOnly | kAttrArchive).removal_pending = kErrorSuccess;
  fs.Add(u"C:\\pending.txt", kAttrArchive).removal_pending = kErrorDeletePending;
  fs.Add(u"C:\\limbo.txt", kAttrArchive).removal_pending = kErrorAccessDenied;
  {
    // Held open without read sharing: the search still lists it.
    test::FakeEntry veiled;
    veiled.query_error = kErrorSharingViolation;
    fs.Add(u"C:\\veiled.txt", veiled);
  }
  // Another program removes it right after the existence test.
  fs.Add(u"C:\\fleeting.txt", kAttrArchive);
  fs.BeforeNthCall("QueryAttributes C:\\fleeting.txt", 2,
                   [&fs] { fs.Remove(u"C:\\fleeting.txt"); });
  {
    test::FakeEntry hidden;
    hidden.query_error = kErrorAccessDenied;
    hidden.unlisted = true;
    fs.Add(u"C:\\hidden.txt", hidden);
  }
  fs.Add(u"C:\\dir", kAttrDirectory);
  fs.AddLink(u"C:\\dirlink", u"C:\\dir", kAttrDirectory);
  fs.AddLink(u"C:\\dangling", u"C:\\gone.txt");
  fs.AddLink(u"C:\\guarded", u"C:\\ro.txt").open_error = kErrorAccessDenied;
  fs.AddLink(u"C:\\link", u"C:\\ro.txt");
  fs.AddLink(u"\\\\server\\share\\link", u"C:\\ro.txt");
  fs.volumes.erase(u"\\\\server\\share\\");
  // The same kind of link named in the long form, on a share that answers.
  fs.AddLink(u"\\\\?\\UNC\\server\\docs\\link", u"C:\\ro.txt");
  fs.volumes.insert_or_assign(u"\\\\?\\UNC\\server\\docs\\", kVolumeSupportsReparsePoints);
  fs.Add(u"  a\x7F\xD83D\xDE00.txt", kAttrArchive);
}

TEST(RunTrace, NamesTheDecisionOfEveryRun) {
  // clang-format off
  const struct {
    const char* what;
    std::u16string command_line;
    std::u16string line;  // without the "; command line: ..." that ends every line
  } cases[] = {
      {"no argument", u"k.exe", u"Kolvar: left alone: no argument"},
      {"blank argument", u"k.exe \"\t \"",
       u"Kolvar: left alone: blank argument; argument 1: \"<U+0009> \", trimmed: \"\""},
      {"missing", u"k.exe C:\\missing.txt",
       u"Kolvar: left alone: not found (error 2 ERROR_FILE_NOT_FOUND); "
       u"argument 1: \"C:\\missing.txt\""},
      {"directory", u"k.exe C:\\dir",
       u"Kolvar: left alone: a directory; argument 1: \"C:\\dir\""},
      {"link to a directory", u"k.exe C:\\dirlink",
       u"Kolvar: left alone: a link to a directory; argument 1: \"C:\\dirlink\""},
      {"link whose target is gone", u"k.exe C:\\dangling",
       u"Kolvar: left alone: a link whose target does not open (error 2 ERROR_FILE_NOT_FOUND); "
       u"argument 1: \"C:\\dangling\""},
      {"link whose target exists but does not open", u"k.exe C:\\guarded",
       u"Kolvar: left alone: a link whose target does not open (error 5 ERROR_ACCESS_DENIED); "
       u"argument 1: \"C:\\guarded\""},
      {"unreadable and not listed", u"k.exe C:\\hidden.txt",
       u"Kolvar: left alone: attributes unreadable and not listed as a file "
       u"(error 5 ERROR_ACCESS_DENIED); argument 1: \"C:\\hidden.txt\""},
      {"read-only file", u"k.exe C:\\ro.txt",
       u"Kolvar: removed; argument 1: \"C:\\ro.txt\"; attributes 0x21 -> 0x20"},
      {"plain file", u"k.exe C:\\plain.txt", u"Kolvar: removed; argument 1: \"C:\\plain.txt\""},
      {"link to a read-only file", u"k.exe C:\\link",
       u"Kolvar: removed; argument 1: \"C:\\link\"; attributes 0x21 -> 0x20"},
      {"held open without delete sharing", u"k.exe C:\\busy.txt",
       u"Kolvar: not removed (error 32 ERROR_SHARING_VIOLATION); argument 1: \"C:\\busy.txt\"; "
       u"attributes 0x21 -> 0x20"},
      {"attributes may not be changed", u"k.exe C:\\locked.txt",
       u"Kolvar: not removed (error 5 ERROR_ACCESS_DENIED); argument 1: \"C:\\locked.txt\"; "
       u"attributes 0x01 kept: the write failed (error 5 ERROR_ACCESS_DENIED)"},
      {"write and removal fail with errors of their own", u"k.exe C:\\stuck.txt",
       u"Kolvar: not removed (error 32 ERROR_SHARING_VIOLATION); argument 1: \"C:\\stuck.txt\"; "
       u"attributes 0x01 kept: the write failed (error 5 ERROR_ACCESS_DENIED)"},
      {"held open with delete sharing: the name stays", u"k.exe C:\\shared.txt",
       u"Kolvar: removed once the last program holding it closes it (still open elsewhere); "
       u"argument 1: \"C:\\shared.txt\"; attributes 0x21 -> 0x20"},
      {"held open with delete sharing: removal pending", u"k.exe C:\\pending.txt",
       u"Kolvar: removed once the last program holding it closes it (still open elsewhere) "
       u"(error 303 ERROR_DELETE_PENDING); argument 1: \"C:\\pending.txt\""},
      {"held open with delete sharing: access denied, as Windows answers a pending name",
       u"k.exe C:\\limbo.txt",
       u"Kolvar: removed once the last program holding it closes it (still open elsewhere) "
       u"(error 5 ERROR_ACCESS_DENIED); argument 1: \"C:\\limbo.txt\""},
      {"attributes unreadable", u"k.exe C:\\veiled.txt",
       u"Kolvar: removed; argument 1: \"C:\\veiled.txt\"; attributes unreadable, none written"},
      {"removed by another program after the existence test", u"k.exe C:\\fleeting.txt",
       u"Kolvar: left alone: no longer a file when it was to be removed; "
       u"argument 1: \"C:\\fleeting.txt\""},
      {"an error without a name", u"k.exe C:\\odd.txt",
       u"Kolvar: not removed (error 4711); argument 1: \"C:\\odd.txt\""},
      {"link on a volume that cannot be queried", u"k.exe \\\\server\\share\\link",
       u"Kolvar: left alone: the link's volume cannot be queried (error 3 ERROR_PATH_NOT_FOUND); "
       u"argument 1: \"\\\\server\\share\\link\""},
      {"link named in the long form on a share", u"k.exe \\\\?\\UNC\\server\\docs\\link",
       u"Kolvar: removed; argument 1: \"\\\\?\\UNC\\server\\docs\\link\"; attributes 0x21 -> 0x20"},
      {"what a viewer would hide or mangle", u"k.exe \"  a\x7F\xD83D\xDE00.txt\" \xDC00",
       u"Kolvar: removed; argument 1: \"  a<U+007F>\xD83D\xDE00.txt\", "
       u"trimmed: \"a<U+007F>\xD83D\xDE00.txt\""},
      {"lone low surrogates, one before a high one", u"k.exe \"a\xDC00" u"-\xDE00\xD83D.txt\"",
       u"Kolvar: left alone: not found (error 2 ERROR_FILE_NOT_FOUND); "
       u"argument 1: \"a<U+DC00>-<U+DE00><U+D83D>.txt\""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem traced;
    Populate(traced);
    RunTrace trace;
    RunJob(traced, c.command_line, &trace);
    const std::u16string line = TraceLine(trace);
    const std::u16string tail = u"; command line: ";
    EXPECT_EQ(Narrow(line.substr(0, line.find(tail))), Narrow(c.line));
    ASSERT_NE(line.find(tail), std::u16string::npos);
    EXPECT_EQ(line.find(u'\n'), std::u16string::npos) << "one line";

    // Tracing changes nothing the run does.
    FakeFileSystem untraced;
    Populate(untraced);
    RunJob(untraced, c.command_line, nullptr);
    EXPECT_EQ(traced.calls, untraced.calls);
  }
}

// A link whose target does not open says in its error whether the target
// is gone (not found: nothing left) or may still be there (any other).
TEST(RunTrace, LinksWhoseTargetDoesNotOpenAreToldApartByTheError) {
  const struct {
    SystemError open_error;  // kErrorSuccess: the target itself is gone
    Outcome outcome;
  } cases[] = {
      {kErrorSuccess, Outcome::kTargetGone},
      {kErrorFileNotFound, Outcome::kTargetGone},
      {kErrorPathNotFound, Outcome::kTargetGone},
      {kErrorAccessDenied, Outcome::kTargetDoesNotOpen},
      {kErrorInvalidName, Outcome::kTargetDoesNotOpen},
      {67, Outcome::kTargetDoesNotOpen},  // ERROR_BAD_NET_NAME: a share that does not answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_error);
    FakeFileSystem fs;
    fs.Add(u"C:\\t.txt", kAttrReadOnly);
    fs.AddLink(u"C:\\link", c.open_error == kErrorSuccess ? u"C:\\gone.txt" : u"C:\\t.txt")
        .open_error = c.open_error;
    RunTrace trace;
    EXPECT_FALSE(RemovalTarget(fs, u"k.exe C:\\link", &trace));
    EXPECT_EQ(trace.outcome, c.outcome);
    EXPECT_EQ(trace.error, c.open_error == kErrorSuccess ? kErrorFileNotFound : c.open_error);
  }
}

TEST(RunTrace, EndsWithTheWholeCommandLineMadeVisible) {
  RunTrace trace;
  trace.command_line = u"\"C:\\Program Files\\k.exe\"\t\"a\x01\xD800\"";
  trace.Decide(Outcome::kNotFound, kErrorFileNotFound);
  const std::u16string line = TraceLine(trace);
  EXPECT_EQ(Narrow(line.substr(line.find(u"; command line: "))),
            "; command line: \"C:\\Program Files\\k.exe\"<U+0009>\"a<U+0001><U+D800>\"");
}

TEST(RunTrace, ClearingStepFailuresAreNamed) {
  FakeFileSystem fs;
  fs.Add(u"C:\\t", kAttrReadOnly);
  fs.AddLink(u"C:\\l", u"C:\\t");
  // The fourth query of the link is the volume check's; the target is gone then.
  fs.BeforeNthCall("QueryAttributes C:\\l", 4, [&] { fs.Remove(u"C:\\t"); });
  RunTrace trace;
  DeleteNamedFile(fs, u"C:\\l", &trace);
  EXPECT_EQ(trace.outcome, Outcome::kChangedBeforeCheck);

  RunTrace other;
  FakeFileSystem plain;
  plain.Add(u"C:\\f", kAttrReadOnly);
  DeleteNamedFile(
      plain, u"C:\\f", [](const PathText&) { return false; }, &other);
  EXPECT_EQ(other.outcome, Outcome::kNotCleared);
}

}  // namespace
}  // namespace kolvar
