// KolvarCheck explain against the program itself: for each case the Windows
// tests make, explain first (which must change nothing), then Kolvar.exe on
// the same command line in the same folder; the trace line explain says
// Kolvar would write is the one it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "tests/win/check_run.h"
#include "tests/win/traced_run.h"

namespace kolvar::test {
namespace {

constexpr DWORD kReadOnlyArchive = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kKeptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

const std::string kPending =
    "Kolvar: removed once the last program holding it closes it (still open elsewhere)";

TEST(Explain, SaysTheDecisionKolvarThenTakes) {
  // clang-format off
  const struct {
    const char* what;
    std::wstring line;
    const char* decision;  // how explain words it
    const char* removal_open;  // the start of what the removal's open met
    DWORD holder_sharing = 0;  // a holder's sharing, when it holds "held.txt" open
  } cases[] = {
      {"read-only file", L"k.exe a.txt",
       "would clear the read-only bit, then remove; argument 1: \"a.txt\"; attributes 0x21 -> 0x20",
       "opens (DELETE, full sharing); no other"},
      {"read-only file with spaces, quoted, a second argument", L"k.exe \"My File.txt\" a.txt",
       "would clear the read-only bit, then remove; argument 1: \"My File.txt\"; attributes 0x21 -> 0x20",
       "opens"},
      {"unquoted spaces: the first piece", L"k.exe My File.txt",
       "would leave alone: not found (error 2 ERROR_FILE_NOT_FOUND); argument 1: \"My\"", "not tried"},
      {"missing file", L"k.exe nothing.txt",
       "would leave alone: not found (error 2 ERROR_FILE_NOT_FOUND); argument 1: \"nothing.txt\"",
       "not tried"},
      {"directory", L"k.exe folder", "would leave alone: a directory; argument 1: \"folder\"",
       "not tried"},
      {"blank argument", L"k.exe \" \"",
       "would leave alone: blank argument; argument 1: \" \", trimmed: \"\"", "not tried"},
      {"no argument", L"k.exe", "would leave alone: no argument", "not tried"},
      {"hidden and system bits kept, held open without delete sharing", L"k.exe held.txt",
       "would clear the read-only bit, then try to remove, and fail (error 32 ERROR_SHARING_VIOLATION); "
       "argument 1: \"held.txt\"; attributes 0x27 -> 0x26",
       "does not open (DELETE, full sharing): error 32 ERROR_SHARING_VIOLATION: another program",
       FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"held open with delete sharing", L"k.exe held.txt",
       "would clear the read-only bit, then remove, and the name would stay until the last "
       "program holding it closes it; argument 1: \"held.txt\"; attributes 0x27 -> 0x26",
       "opens (DELETE, full sharing), but another program holds it open with delete sharing",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    dir.AddFile(L"a.txt", kReadOnlyArchive);
    dir.AddFile(L"My File.txt", kReadOnlyArchive);
    dir.AddFile(L"held.txt", FILE_ATTRIBUTE_READONLY | kKeptBits);
    dir.AddFolder(L"folder");
    win32::ScopedFile holder;
    if (c.holder_sharing != 0) {
      holder = dir.HoldOpen(L"held.txt", c.holder_sharing);
      ASSERT_TRUE(holder.valid());
    }
    const auto before = dir.Snapshot();
    const CheckRun explained = RunCheck({L"explain", L"--command-line", c.line}, dir.path());
    EXPECT_TRUE(explained.ended);
    EXPECT_EQ(explained.exit_code, 0u) << explained.output;
    EXPECT_EQ(dir.Snapshot(), before) << "explain changed the folder";
    const auto decisions = explained.Values("decision");
    const auto traces = explained.Values("trace line");
    const auto opens = explained.Values("removal's open now");
    ASSERT_EQ(decisions.size(), 1u) << explained.output;
    ASSERT_EQ(traces.size(), 1u) << explained.output;
    ASSERT_EQ(opens.size(), 1u) << explained.output;
    EXPECT_EQ(decisions[0], c.decision);
    EXPECT_EQ(opens[0].rfind(c.removal_open, 0), 0u) << opens[0];

    const TracedRun run = RunTraced(KolvarPath(), c.line, dir.path());
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    // Where Windows answers a pending name's query with an error, the real
    // line names it; the decision is the same.
    if (run.trace.rfind(kPending + " (error", 0) == 0) {
      EXPECT_EQ(traces[0].rfind(kPending, 0), 0u) << traces[0];
    } else {
      EXPECT_EQ(traces[0], run.trace);
    }
  }
}

// Paths one after another see what the runs before them would have left.
TEST(Explain, EachPathSeesWhatTheRunsBeforeItWouldLeave) {
  TempFolder dir;
  dir.AddFile(L"a.txt", kReadOnlyArchive);
  const auto before = dir.Snapshot();
  const CheckRun explained = RunCheck({L"explain", L"a.txt", L"a.txt"}, dir.path());
  EXPECT_EQ(explained.exit_code, 0u) << explained.output;
  EXPECT_EQ(dir.Snapshot(), before);
  const auto decisions = explained.Values("decision");
  ASSERT_EQ(decisions.size(), 2u) << explained.output;
  EXPECT_EQ(decisions[0].rfind("would clear the read-only bit, then remove", 0), 0u);
  EXPECT_EQ(decisions[1].rfind("would leave alone: not found (error 2", 0), 0u);
}

// No command line passes a double quote: such a path is not explained,
// and the exit code says so.
TEST(Explain, EndsWith1WhenAPathCannotBePassed) {
  TempFolder dir;
  dir.AddFile(L"a.txt");
  const CheckRun explained = RunCheck({L"explain", L"a.txt", L"a\"b.txt"}, dir.path());
  EXPECT_EQ(explained.exit_code, 1u) << explained.output;
  EXPECT_EQ(explained.Values("decision").size(), 1u) << "a.txt is still explained";
  EXPECT_EQ(explained.Values("not explained").size(), 1u) << explained.output;
}

TEST(Explain, SaysWhereItRunsAndThePolicy) {
  TempFolder dir;
  const CheckRun explained = RunCheck({L"explain", L"x"}, dir.path());
  EXPECT_NE(explained.output.find("Runs as: "), std::string::npos) << explained.output;
  EXPECT_NE(explained.output.find("Event-log policy: "), std::string::npos) << explained.output;
  // Wine 8 says every process is elevated, Wine 10 that none is.
  EXPECT_TRUE(explained.output.find(", elevated") != std::string::npos ||
              explained.output.find(", not elevated") != std::string::npos)
      << explained.output;
}

}  // namespace
}  // namespace kolvar::test
