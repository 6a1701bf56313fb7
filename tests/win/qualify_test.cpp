// KolvarCheck qualify on this machine: it passes the program under test
// (what Wine cannot do skipped, each with its reason) and writes both
// reports; it fails a program that leaves the file, one that shows a
// window, and a program whose hash is not the kit's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "tests/win/check_run.h"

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
                         "OQ-05", "OQ-06", "OQ-07"}) {
    EXPECT_EQ(Verdict(text, id), "passed") << id << "\n" << text;
    if (id[0] == 'O') {
      EXPECT_NE(Block(text, id).find("; no window was visible"), std::string::npos) << id;
    }
  }
  if (UnderWine()) {
    for (const char* id : {"OQ-08", "OQ-09"}) {
      EXPECT_EQ(Verdict(text, id), "skipped") << id;
    }
    EXPECT_NE(text.find("made no link (as Wine does)"), std::string::npos) << "the skip's reason";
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

}  // namespace
}  // namespace kolvar::test
