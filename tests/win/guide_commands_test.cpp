// qualify's checks of the guide's commands: rows of the test's own run as
// qualify runs the table's, each held to its patterns (a pattern that no
// longer matches fails the check); rows whose state this machine is not in,
// or that Wine cannot run, skipped with their reason; and the table's own
// policy query, passing where the policy is at 1 and failing once its
// pattern is wrong.
#include "check/guide_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "check/line_pattern.h"
#include "check/windows/guide_command_checks.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "win32/unique_handle.h"

namespace kolvar::test {
namespace {

using check::GuideCommand;
using check::GuideCommandMachine;
using check::Verdict;

GuideCommand Row(std::vector<std::string> lines, std::vector<std::string> expect,
                 std::string when = "", bool in_zip = false, bool powershell = false) {
  return {"a", std::move(lines), std::move(expect), std::move(when), in_zip, powershell};
}

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

const char* VerdictName(Verdict verdict) {
  return verdict == Verdict::kPassed   ? "passed"
         : verdict == Verdict::kFailed ? "failed"
                                       : "skipped";
}

// A value every Windows (and Wine) holds, read by a tool Wine runs too.
const char kVersionQuery[] =
    "reg query \"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\" /v CurrentVersion";

TEST(GuideCommands, HoldsEachRowToItsPatterns) {
  const bool wine = UnderWine();
  // clang-format off
  const struct {
    const char* what;
    GuideCommand row;
    const char* verdict;
    const char* actual;  // a piece of what the check found
  } cases[] = {
      {"output as the row says",
       Row({kVersionQuery}, {"> ^\\s*CurrentVersion\\s+REG_SZ\\s+\\d+\\.\\d+$", "> ^exit-code=0$"}),
       "passed", "as the guide says; its output: "},
      {"a pattern the output no longer matches",
       Row({kVersionQuery}, {"> ^\\s*CurrentVersion\\s+REG_DWORD\\s"}),
       "failed", "no line matches ^\\s*CurrentVersion\\s+REG_DWORD\\s"},
      {"a line that must not be there",
       Row({kVersionQuery}, {"! ^exit-code=0$"}),
       "failed", "a line matches ^exit-code=0$"},
      {"a tool's failure shown in its exit code",
       Row({"reg query HKLM\\SOFTWARE\\Kolvar-never-there"}, {"> ^exit-code=0$"}),
       "failed", "no line matches ^exit-code=0$"},
      {"a pattern outside the subset",
       Row({kVersionQuery}, {"> ^(Current)Version"}),
       "failed", "a pattern KolvarCheck does not read: '(' (not in the subset)"},
      {"the MSI's output where none is installed",
       Row({kVersionQuery}, {"> ^exit-code=0$"}, "installed"),
       "skipped", "skipped: its output is the one where the MSI installed Kolvar"},
      {"the output at level 1 where the policy is off",
       Row({kVersionQuery}, {"> ^exit-code=0$"}, "policy 1"),
       "skipped", "skipped: its output is the one at policy level 1; the policy here: off"},
      {"the kit's folder where there is none",
       Row({kVersionQuery}, {"> ^exit-code=0$"}, "", true),
       "skipped", "skipped: it runs in the folder the zip was unpacked to"},
      {"PowerShell",
       Row({"$a = 'o' +", "'k'", "$a"}, {"> ^ok$"}, "", false, true),
       wine ? "skipped" : "passed",
       wine ? "skipped: under Wine, powershell.exe is a stand-in" : "as the guide says; its output: ok"},
      {"a tool Wine only stands in for",
       Row({"wevtutil gl Application"}, {"> ^\\s*maxSize:\\s*\\d+$"}),
       wine ? "skipped" : "passed",
       wine ? "skipped: under Wine, wevtutil does not do" : "as the guide says"},
  };
  // clang-format on
  GuideCommandMachine machine;
  machine.under_wine = wine;
  TempFolder work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<check::Check> checks =
        check::GuideCommandChecks({c.row}, machine, U16(work.path()));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].id, "GC-01");
    EXPECT_STREQ(VerdictName(checks[0].verdict), c.verdict) << checks[0].actual;
    EXPECT_NE(checks[0].actual.find(c.actual), std::string::npos) << checks[0].actual;
  }
}

// A row of the unsigned package, run from the signed one.
TEST(GuideCommands, SkipsTheUnsignedPackagesRowInTheSignedOne) {
  TempFolder kit;
  GuideCommandMachine machine;
  machine.kit_folder = U16(kit.path());
  machine.kit_signed = true;
  const auto checks = check::GuideCommandChecks(
      {Row({kVersionQuery}, {"> ^exit-code=0$"}, "unsigned", true)}, machine, U16(kit.path()));
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_STREQ(VerdictName(checks[0].verdict), "skipped") << checks[0].actual;
  EXPECT_NE(checks[0].actual.find("the unsigned package; this one is signed"), std::string::npos)
      << checks[0].actual;
}

// Every pattern of the rows qualify runs is one KolvarCheck reads as Perl does.
TEST(GuideCommands, ReadsEveryPatternOfTheTable) {
  ASSERT_FALSE(check::GuideCommandTable().empty());
  for (const GuideCommand& row : check::GuideCommandTable()) {
    for (const std::string& expectation : row.expect) {
      std::string error;
      EXPECT_TRUE(check::LinePattern::Parse(expectation.substr(2), error))
          << row.title << ": " << error;
    }
  }
}

// Starts reg.exe (the native one) with `arguments` and waits; its exit code.
std::optional<DWORD> Reg(const std::wstring& arguments) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
  const std::wstring exe =
      std::wstring(folder, length) +
      (Is32BitOn64BitWindows() ? L"\\Sysnative\\reg.exe" : L"\\System32\\reg.exe");
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
    return std::nullopt;
  }
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  ::WaitForSingleObject(process.get(), 120000);
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

TEST(GuideCommands, TheTablesPolicyQueryShowsLevel1) {
  const auto& table = check::GuideCommandTable();
  const GuideCommand* query = nullptr;
  for (const GuideCommand& row : table) {
    if (row.when == "policy 1") query = &row;
  }
  ASSERT_NE(query, nullptr) << "the table's policy query names qualify";
  HKEY key = nullptr;
  const bool was_there = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Kolvar", 0,
                                         KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
  if (key != nullptr) ::RegCloseKey(key);
  if (was_there) GTEST_SKIP() << "this machine sets the policy; the test leaves it as it is";
  if (Reg(L"add HKLM\\SOFTWARE\\Policies\\Kolvar /v EventLog /t REG_DWORD /d 1 /f") !=
      std::optional<DWORD>(0)) {
    Reg(L"delete HKLM\\SOFTWARE\\Policies\\Kolvar /f");
    GTEST_SKIP() << "this account may not set the policy (an administrator may)";
  }
  GuideCommand wrong = *query;
  for (std::string& expectation : wrong.expect) {
    const auto at = expectation.find("0x1$");
    if (at != std::string::npos) expectation.replace(at, 4, "0x2$");
  }
  const GuideCommandMachine machine = check::ThisMachine();
  TempFolder work;
  const auto checks = check::GuideCommandChecks({*query, wrong}, machine, U16(work.path()));
  EXPECT_EQ(Reg(L"delete HKLM\\SOFTWARE\\Policies\\Kolvar /f"), std::optional<DWORD>(0));
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_STREQ(VerdictName(checks[0].verdict), "passed") << checks[0].actual;
  EXPECT_STREQ(VerdictName(checks[1].verdict), "failed") << checks[1].actual;
  EXPECT_NE(checks[1].actual.find("no line matches ^\\s*EventLog\\s+REG_DWORD\\s+0x2$"),
            std::string::npos)
      << checks[1].actual;
}

}  // namespace
}  // namespace kolvar::test
