// KolvarCheck explain against the program itself, on the qualification's
// own cases, and on what only explain does: paths one after another, a path
// no command line can pass, and where it runs.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "check/windows/operation_cases.h"
#include "check/windows/scratch_folder.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "tests/win/check_run.h"
#include "tests/win/traced_run.h"

namespace kolvar::test {
namespace {

constexpr DWORD kReadOnlyArchive = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// How explain words the decision of some of the qualification's cases, and
// the start of what the removal's open met ("{dir}" is the case's folder).
struct Wording {
  const char* decision;
  const char* removal_open;
};

// clang-format off
const std::map<std::string, Wording> kWordings = {
    {"OQ-01", {"would clear the read-only bit, then remove; argument 1: \"{dir}\\My File.txt\"; "
               "attributes 0x21 -> 0x20", "opens (DELETE, full sharing); no other"}},
    {"OQ-03", {"would leave alone: blank argument; argument 1: \" \", trimmed: \"\"", "not tried"}},
    {"OQ-04", {"would leave alone: not found (error 2 ERROR_FILE_NOT_FOUND); argument 1: "
               "\"{dir}\\missing.txt\"", "not tried"}},
    {"OQ-05", {"would leave alone: a directory; argument 1: \"{dir}\\folder\"", "not tried"}},
    {"OQ-06", {"would clear the read-only bit, then try to remove, and fail (error 32 "
               "ERROR_SHARING_VIOLATION); argument 1: \"{dir}\\held.txt\"; attributes 0x27 -> 0x26",
               "does not open (DELETE, full sharing): error 32 ERROR_SHARING_VIOLATION: another program"}},
    {"OQ-07", {"would clear the read-only bit, then remove, and the name would stay until the last "
               "program holding it closes it; argument 1: \"{dir}\\shared.txt\"; attributes 0x21 -> 0x20",
               "opens (DELETE, full sharing), but another program holds it open with delete sharing"}},
    {"OQ-12", {"would leave alone: no argument", "not tried"}},
    {"OQ-13", {"would clear the read-only bit, then remove; argument 1: \"My\"; attributes 0x21 -> 0x20",
               "opens (DELETE, full sharing); no other"}},
};
// clang-format on

// Each of the qualification's cases: explain first, which must change
// nothing, then the program on the same command line in the same folder;
// the trace line explain says the program would write is the one it writes.
TEST(Explain, SaysTheDecisionKolvarThenTakes) {
  for (const check::OperationCase& c : check::OperationCases()) {
    SCOPED_TRACE(c.id);
    TempFolder scratch;
    const std::u16string dir = win32::FromWide(scratch.path().c_str()) + u"\\case";
    std::string why;
    if (!check::MakeCaseFolder(c, dir, why)) {
      check::RemoveTree(dir);
      std::cout << c.id << " skipped: " << why << "\n";
      continue;
    }
    const std::wstring folder(win32::Wide(dir));
    const std::wstring line =
        L"k.exe " + std::wstring(win32::Wide(check::InCaseFolder(c.arguments, dir)));
    win32::ScopedFile holder = check::HoldCaseFile(c, dir);
    ASSERT_TRUE(c.held == nullptr || holder.valid());
    const auto before = check::Snapshot(dir);
    const CheckRun explained = RunCheck({L"explain", L"--command-line", line}, folder);
    EXPECT_TRUE(explained.ended);
    EXPECT_EQ(explained.exit_code, 0u) << explained.output;
    EXPECT_EQ(check::Snapshot(dir), before) << "explain changed the folder";
    const auto decisions = explained.Values("decision");
    const auto traces = explained.Values("trace line");
    const auto opens = explained.Values("removal's open now");
    ASSERT_EQ(decisions.size(), 1u) << explained.output;
    ASSERT_EQ(traces.size(), 1u) << explained.output;
    ASSERT_EQ(opens.size(), 1u) << explained.output;
    const auto wording = kWordings.find(c.id);
    if (wording != kWordings.end()) {
      const std::string in_folder = Narrow(folder);
      EXPECT_EQ(decisions[0], Replace(wording->second.decision, "{dir}", in_folder));
      EXPECT_EQ(opens[0].rfind(wording->second.removal_open, 0), 0u) << opens[0];
    }

    const TracedRun run = RunTraced(KolvarPath(), line, folder);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    // Where Windows answers a pending name's query with an error, the real
    // line names it; the decision is the same.
    if (run.trace.rfind(Narrow(check::kPending) + " (error", 0) == 0) {
      EXPECT_EQ(traces[0].rfind(Narrow(check::kPending), 0), 0u) << traces[0];
    } else {
      EXPECT_EQ(traces[0], run.trace);
    }
    holder.reset();
    check::RemoveTree(dir);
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
