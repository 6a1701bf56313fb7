// KolvarCheck qualify on this machine: it passes the program under test
// (what Wine cannot do skipped, each with its reason) and writes both
// reports; it fails a program that leaves the file, one that shows a
// window, and a program whose hash is not the kit's. Elevated: --policy
// puts back the policy it found, whatever it was; --msi passes this
// architecture's MSI and fails copies of it that leave something behind or
// register another program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/windows/installation_checks.h"
#include "check/windows/msi_checks.h"
#include "check/windows/where_it_runs.h"
#include "removal/event_log_policy.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "tests/win/check_run.h"
#include "win32/unique_handle.h"

namespace kolvar::test {
namespace {

std::string ReadText(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The one file in `folder` whose name ends in `suffix`.
std::wstring OnlyFile(const std::wstring& folder, const std::wstring& suffix) {
  std::wstring found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      EXPECT_TRUE(found.empty()) << "two reports";
      found = entry.path().wstring();
    }
  }
  return found;
}

// One check's lines, from its ID to the blank line after it.
std::string Block(const std::string& report, const std::string& id) {
  const auto at = report.find("\r\n" + id + "  ");
  if (at == std::string::npos) return "missing";
  return report.substr(at, report.find("\r\n\r\n", at + 2) - at);
}

std::string Verdict(const std::string& report, const std::string& id) {
  const std::string key = "\r\n" + id + "  ";
  const auto at = report.find(key);
  if (at == std::string::npos) return "missing";
  const auto start = at + key.size();
  return report.substr(start, report.find("\r\n", start) - start);
}

TEST(Qualify, PassesTheProgramAndWritesBothReports) {
  TempFolder reports;
  const CheckRun run =
      RunCheck({L"qualify", L"--program", KolvarPath(), L"--report", reports.path()},
               reports.path(), 300000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  const std::string text = ReadText(OnlyFile(reports.path(), L".txt"));
  const std::string json = ReadText(OnlyFile(reports.path(), L".json"));
  EXPECT_NE(text.find(" passed, 0 failed, "), std::string::npos) << text;
  EXPECT_NE(json.find("\"failed\": 0,"), std::string::npos) << json;
  EXPECT_NE(run.output.find(text), std::string::npos) << "printed as written";
  for (const char* id : {"IQ-01", "IQ-04", "IQ-05", "IQ-07", "OQ-01", "OQ-02", "OQ-03", "OQ-04",
                         "OQ-05", "OQ-06", "OQ-07", "OQ-12", "OQ-13"}) {
    EXPECT_EQ(Verdict(text, id), "passed") << id << "\n" << text;
    if (id[0] == 'O') {
      EXPECT_NE(Block(text, id).find("; no window was visible"), std::string::npos) << id;
    }
  }
  if (UnderWine()) {
    for (const char* id : {"OQ-08", "OQ-09", "OQ-10", "OQ-11"}) {
      EXPECT_EQ(Verdict(text, id), "skipped") << id;
    }
    EXPECT_NE(text.find("made no link (as Wine does)"), std::string::npos) << "the skip's reason";
    EXPECT_NE(text.find("no junction"), std::string::npos) << "the junction's skip's reason";
    // Wine keeps a held name until its holder closes it: there the pending
    // decision itself is what passed.
    EXPECT_NE(text.find("trace line: Kolvar: removed once the last program"), std::string::npos)
        << text;
    // Wine's Z: is the Unix root: one skip, and nothing made there.
    EXPECT_EQ(Verdict(text, "OQ Z:"), "skipped") << text;
    EXPECT_NE(text.find("\r\nVolume Z:\\: "), std::string::npos) << text;
  }
  EXPECT_NE(text.find("%TEMP%'s; the cases ran in "), std::string::npos) << text;
  // Its temporary folders are gone.
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  for (const auto& entry : std::filesystem::directory_iterator(std::wstring(temp, length))) {
    EXPECT_NE(entry.path().filename().wstring().rfind(L"KolvarCheck-", 0), 0u)
        << "left behind: " << Narrow(entry.path().wstring());
  }
}

TEST(Qualify, FailsAProgramThatLeavesTheFile) {
  TempFolder reports;
  const CheckRun run = RunCheck({L"qualify", L"--program", BesideThisProgram(L"does_nothing.exe"),
                                 L"--report", reports.path()},
                                reports.path(), 300000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 1u) << run.output;
  EXPECT_EQ(Verdict(run.output, "OQ-01"), "failed") << run.output;
  EXPECT_NE(run.output.find("trace line: none"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(" passed, 0 failed, "), std::string::npos) << run.output;
}

// The stand-in is Kolvar with a window shown first: everything else in
// its cases is as Kolvar's, so the window alone fails them.
TEST(Qualify, FailsAProgramThatShowsAWindow) {
  TempFolder reports;
  const CheckRun run = RunCheck({L"qualify", L"--program", BesideThisProgram(L"shows_window.exe"),
                                 L"--report", reports.path()},
                                reports.path(), 300000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 1u) << run.output;
  const std::string oq01 = Block(run.output, "OQ-01");
  EXPECT_EQ(Verdict(run.output, "OQ-01"), "failed") << run.output;
  EXPECT_NE(oq01.find("exit code 0; trace line: Kolvar: removed;"), std::string::npos) << oq01;
  EXPECT_NE(oq01.find("the folder's changes: gone: My File.txt; a window was visible: class "
                      "Static, title \"Kolvar stand-in\""),
            std::string::npos)
      << oq01;
  EXPECT_EQ(run.output.find(" passed, 0 failed, "), std::string::npos) << run.output;
}

// The kit's layout: SHA256SUMS above the architecture's folder, which holds
// both programs.
TEST(Qualify, HoldsTheProgramToTheKitsSums) {
  const char* arch = sizeof(void*) == 8 ? "x64" : "x86";
  const struct {
    const char* what;
    bool right;
    const char* verdict;
    DWORD exit_code;
  } cases[] = {
      {"the kit's hash", true, "passed", 0},
      {"a wrong hash", false, "failed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder kit;
    kit.AddFolder(Widen(arch));
    const std::wstring folder = kit / Widen(arch);
    ASSERT_TRUE(::CopyFileW(KolvarPath().c_str(), (folder + L"\\Kolvar.exe").c_str(), FALSE));
    ASSERT_TRUE(
        ::CopyFileW(KolvarCheckPath().c_str(), (folder + L"\\KolvarCheck.exe").c_str(), FALSE));
    // The hash as sha256sum gives it, from KolvarCheck's own report of the program.
    const CheckRun first = RunCheck({L"qualify", L"--report", kit.path()}, kit.path(), 300000);
    const std::string key = "Program SHA-256: ";
    const auto at = first.output.find(key);
    ASSERT_NE(at, std::string::npos) << first.output;
    std::string hash = first.output.substr(at + key.size(), 64);
    if (!c.right) hash[0] = hash[0] == '0' ? '1' : '0';
    {
      std::ofstream sums(std::filesystem::path(kit / L"SHA256SUMS"), std::ios::binary);
      sums << hash << "  " << arch << "/Kolvar.exe\n";
    }
    const std::wstring check = folder + L"\\KolvarCheck.exe";
    const CheckRun run = RunCheck({L"qualify", L"--report", kit.path()}, kit.path(), 300000, check);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(Verdict(run.output, "IQ-02"), c.verdict) << run.output;
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  }
}

bool Elevated() { return check::HasAdministratorRights(); }

// The policy's key in the 64-bit view, as the test left it: each value's
// name, type and bytes; "no key" where there is none.
std::string PolicyKey() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS) {
    return "no key";
  }
  const win32::ScopedRegistryKey owner(key);
  std::string text = "key";
  for (DWORD i = 0;; ++i) {
    wchar_t name[64];
    DWORD name_length = 64;
    BYTE data[64];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (::RegEnumValueW(key, i, name, &name_length, nullptr, &type, data, &size) != ERROR_SUCCESS) {
      break;
    }
    text += "; " + Narrow(std::wstring(name, name_length)) + " type " + std::to_string(type) + ":";
    for (DWORD b = 0; b < size; ++b) text += " " + std::to_string(data[b]);
  }
  return text;
}

void RemovePolicyKey() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    ::RegDeleteValueW(key, L"EventLog");
    ::RegDeleteValueW(key, L"Other");
    ::RegCloseKey(key);
  }
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), KEY_WOW64_64KEY, 0);
}

// Whatever state the policy is found in, qualify --policy leaves it so:
// no key, or a value of a type the program does not take with another
// value beside it.
TEST(QualifyPolicy, PutsThePolicyBackAsItWas) {
  if (!Elevated()) GTEST_SKIP() << "the policy is under HKLM: an elevated run sets it";
  const wchar_t level_as_text[] = L"2";
  const DWORD other = 7;
  const struct {
    const char* what;
    bool key;
  } cases[] = {{"no key", false}, {"a REG_SZ level and another value", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemovePolicyKey();
    if (c.key) {
      HKEY key = nullptr;
      ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      ::RegSetValueExW(key, L"EventLog", 0, REG_SZ, reinterpret_cast<const BYTE*>(level_as_text),
                       sizeof level_as_text);
      ::RegSetValueExW(key, L"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&other),
                       sizeof other);
      ::RegCloseKey(key);
    }
    const std::string before = PolicyKey();
    TempFolder reports;
    const CheckRun run =
        RunCheck({L"qualify", L"--policy", L"--program", KolvarPath(), L"--report", reports.path()},
                 reports.path(), 300000);
    const std::string after = PolicyKey();
    RemovePolicyKey();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Verdict(run.output, "PL-06"), "passed") << run.output;
    for (const char* id : {"PL-01", "PL-02", "PL-04"}) {
      EXPECT_EQ(Verdict(run.output, id), "passed") << id << "\n" << run.output;
    }
    EXPECT_EQ(run.exit_code, 0u) << run.output;
  }
}

// The fleet's case on this architecture's MSI and on copies of it that
// break what a fleet relies on; every run ends with nothing of ours left.
class QualifyMsi : public testing::Test {
 protected:
  static std::u16string Msi() {
    return win32::FromWide(BesideThisProgram(Widen(KOLVAR_MSI_NAME)).c_str());
  }
  void SetUp() override {
    if (Environment(L"KOLVAR_SHIPPED") == L"0") {
      GTEST_SKIP() << "the MSIs hold the shipped programs; this tree tests a program of its own";
    }
    if (!Elevated()) GTEST_SKIP() << "installing per machine needs an elevated run";
    ASSERT_TRUE(check::KolvarProducts().empty()) << "a Kolvar MSI is installed here already";
  }
  // What a broken copy may leave: its product, the event source's key.
  void TearDown() override {
    const TempFolder logs;
    for (const std::u16string& product : check::KolvarProducts()) {
      check::Msiexec(u"/x", product, win32::FromWide((logs / L"cleanup.log").c_str()));
    }
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, check::kEventSourceKey, KEY_WOW64_64KEY, 0);
  }
};

TEST_F(QualifyMsi, PassesTheReleasedMsiAndFailsCopiesThatBreakTheFleetsCase) {
  const std::wstring tests_copy = KolvarPath();
  const struct {
    const char* what;
    std::vector<std::u16string> queries;
    std::vector<const char*> failed;  // the checks that must fail; the rest may not
  } cases[] = {
      {"the MSI as released", {}, {}},
      // A component left on the machine for good: the event source's key stays.
      {"an uninstall that leaves the event source",
       {u"UPDATE `Component` SET `Attributes` = 276, `ComponentId` = "
        u"'{0F0E0D0C-0B0A-4909-8807-060504030201}' WHERE `Component` = 'c_EventSource'"},
       {"MS-07"}},
      // The event source names the tests' copy: qualify finds that one, the runs are not the
      // installed program's.
      {"an event source naming another Kolvar.exe",
       {u"UPDATE `Registry` SET `Value` = '" + win32::FromWide(tests_copy.c_str()) +
        u"' WHERE `Name` = 'EventMessageFile'"},
       {"MS-03", "PL-02", "PL-04", "MS-04"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder reports;
    std::u16string msi = Msi();
    if (!c.queries.empty()) {
      msi = win32::FromWide((reports / L"broken.msi").c_str());
      std::string why;
      ASSERT_TRUE(check::CopyMsiWith(Msi(), msi, c.queries, why)) << why;
    }
    const CheckRun run = RunCheck({L"qualify", L"--policy", L"--msi",
                                   std::wstring(win32::Wide(msi)), L"--report", reports.path()},
                                  reports.path(), 900000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, c.failed.empty() ? 0u : 1u) << run.output;
    for (const char* id : c.failed) EXPECT_EQ(Verdict(run.output, id), "failed") << id;
    EXPECT_NE(run.output.find(" failed, "), std::string::npos) << run.output;
    const std::string counts = std::to_string(c.failed.size()) + " failed, ";
    EXPECT_NE(run.output.find(counts), std::string::npos) << "only those failed\n" << run.output;
    if (UnderWine()) {
      for (const char* id : {"PL-03", "PL-05"}) {
        EXPECT_EQ(Verdict(run.output, id), "skipped") << id;
      }
      EXPECT_NE(run.output.find("Wine keeps no event log"), std::string::npos) << "the reason";
    }
    TearDown();
  }
}

}  // namespace
}  // namespace kolvar::test
