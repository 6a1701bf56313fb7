// The path a fleet takes, with this architecture's MSI: installed with
// msiexec as a deployment tool runs it, the event-log policy set by the
// 64-bit reg.exe as a policy tool writes it, the installed program run at
// levels 2 and 1 with its events read back from the Application log, then
// the policy removed and the MSI uninstalled, leaving nothing of ours.
// Wine keeps no event log: there every step runs but the reading back.
// The tests run in order, each on what the one before left.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "tests/win/traced_run.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::test {
namespace {

constexpr wchar_t kPolicyKey[] = L"HKLM\\SOFTWARE\\Policies\\Kolvar";
constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Kolvar";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr DWORD kEventRemoved = 100;
// msiexec under emulation takes a minute or two.
constexpr DWORD kToolTimeoutMs = 10 * 60 * 1000;

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Administrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  ::CheckTokenMembership(nullptr, administrators, &member);
  ::FreeSid(administrators);
  return member != FALSE;
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length);
}

// The 64-bit reg.exe wherever there is one: a 32-bit process reaches it
// through Sysnative, which System32 would redirect to the 32-bit one.
std::wstring NativeRegExe() {
  return WindowsFolder() +
         (Is32BitOn64BitWindows() ? L"\\Sysnative\\reg.exe" : L"\\System32\\reg.exe");
}

// Starts `exe` with exactly `arguments` after its quoted path and waits;
// its exit code, or a failure.
std::optional<DWORD> RunTool(const std::wstring& exe, const std::wstring& arguments) {
  std::wstring command_line = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "could not start " << Narrow(command_line) << ": error " << ::GetLastError();
    return std::nullopt;
  }
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  if (::WaitForSingleObject(process.get(), kToolTimeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 99);
    ADD_FAILURE() << Narrow(command_line) << " did not end";
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

// A value of HKLM in `view` (0: the process's own), or nothing.
std::optional<std::wstring> RegistryString(const std::wstring& key, const wchar_t* name,
                                           REGSAM view = 0) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const win32::ScopedRegistryKey owned(opened);
  wchar_t value[1024];
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = REG_NONE;
  if (::RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  value[size / sizeof(wchar_t)] = L'\0';
  return std::wstring(value);
}

bool KeyExists(const std::wstring& key, REGSAM view = 0) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened) !=
      ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(opened);
  return true;
}

// The Apps & Features entries named Kolvar, in the view of this program's
// architecture (an x86 MSI's lie in the 32-bit one).
std::vector<std::wstring> KolvarUninstallEntries() {
  std::vector<std::wstring> entries;
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return entries;
  }
  const win32::ScopedRegistryKey uninstall(opened);
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (::RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + name;
    if (RegistryString(entry, L"DisplayName") == std::optional<std::wstring>(L"Kolvar")) {
      entries.push_back(entry);
    }
  }
  return entries;
}

// Where this architecture's MSI installs: the 64-bit Program Files for the
// x64 one; for the x86 one on 64-bit Windows, Program Files (x86).
std::wstring ExpectedInstallFolder() {
  if (sizeof(void*) == 8) return Environment(L"ProgramW6432") + L"\\Kolvar";
  return Environment(Is32BitOn64BitWindows() ? L"ProgramFiles(x86)" : L"ProgramFiles") +
         L"\\Kolvar";
}

// One event of the Application log, its text rendered through the message
// file its source registers, as Event Viewer shows it.
struct Event {
  std::wstring source;
  DWORD id = 0;
  WORD type = 0;
  std::string text;
};

std::string Rendered(DWORD id, const std::vector<const wchar_t*>& strings) {
  const std::optional<std::wstring> file = RegistryString(kEventSourceKey, L"EventMessageFile");
  if (!file) return "(no EventMessageFile registered)";
  wchar_t expanded[MAX_PATH];
  ::ExpandEnvironmentStringsW(file->c_str(), expanded, MAX_PATH);
  const HMODULE messages = ::LoadLibraryExW(expanded, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (messages == nullptr) return "(message file does not load: " + Narrow(expanded) + ")";
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      messages, id, 0, reinterpret_cast<wchar_t*>(&text), 0,
      reinterpret_cast<va_list*>(const_cast<wchar_t**>(strings.data())));
  std::wstring rendered =
      length == 0 ? L"(no message " + std::to_wstring(id) + L")" : std::wstring(text, length);
  ::LocalFree(text);
  ::FreeLibrary(messages);
  // The message compiler ends every message with CR LF.
  while (!rendered.empty() && (rendered.back() == L'\n' || rendered.back() == L'\r')) {
    rendered.pop_back();
  }
  return Narrow(rendered);
}

// The newest record's number, 0 when the log is empty.
DWORD NewestRecord() {
  const HANDLE log = ::OpenEventLogW(nullptr, L"Application");
  if (log == nullptr) {
    ADD_FAILURE() << "OpenEventLogW failed: " << ::GetLastError();
    return 0;
  }
  DWORD oldest = 0;
  DWORD count = 0;
  ::GetOldestEventLogRecord(log, &oldest);
  ::GetNumberOfEventLogRecords(log, &count);
  ::CloseEventLog(log);
  return count == 0 ? 0 : oldest + count - 1;
}

// Kolvar's events newer than record `mark`, oldest first.
std::vector<Event> KolvarEventsAfter(DWORD mark) {
  std::vector<Event> events;
  const HANDLE log = ::OpenEventLogW(nullptr, L"Application");
  if (log == nullptr) {
    ADD_FAILURE() << "OpenEventLogW failed: " << ::GetLastError();
    return events;
  }
  std::vector<BYTE> buffer(64 * 1024);
  bool older = false;
  while (!older) {
    DWORD read = 0;
    DWORD needed = 0;
    if (!::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &read, &needed)) {
      if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(needed);
        continue;
      }
      break;  // ERROR_HANDLE_EOF: no older record
    }
    for (DWORD at = 0; at < read;) {
      const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
      at += record->Length;
      if (record->RecordNumber <= mark) {
        older = true;
        break;
      }
      Event event;
      event.source = reinterpret_cast<const wchar_t*>(record + 1);
      if (event.source != L"Kolvar") continue;
      event.id = record->EventID;
      event.type = record->EventType;
      std::vector<const wchar_t*> strings;
      const auto* string = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(record) +
                                                            record->StringOffset);
      for (WORD i = 0; i < record->NumStrings; ++i) {
        strings.push_back(string);
        string += std::wcslen(string) + 1;
      }
      event.text = Rendered(event.id, strings);
      events.insert(events.begin(), event);
    }
  }
  ::CloseEventLog(log);
  return events;
}

std::string Describe(const std::vector<Event>& events) {
  std::string text;
  for (const Event& event : events) {
    text += "\n  ID " + std::to_string(event.id) + ", type " + std::to_string(event.type) + ": " +
            event.text;
  }
  return text.empty() ? " none" : text;
}

constexpr char kNoEventLog[] =
    "Wine keeps no event log (ReportEventW writes to its debug channel only, which "
    "tests/event_log reads): every step ran, the event is not read back";

class Fleet : public testing::Test {
 protected:
  static std::wstring Msi() { return BesideThisProgram(Widen(KOLVAR_MSI_NAME)); }
  static std::wstring MsiLog(const wchar_t* what) {
    // The driver's logs folder; started alone, the temporary folder, so
    // that nothing is left in the tests folder.
    std::wstring logs = Environment(L"KOLVAR_LOGS");
    if (logs.empty()) logs = Environment(L"TEMP");
    return logs + L"\\msiexec-" + what + L".log";
  }
  static std::wstring Installed() { return ExpectedInstallFolder() + L"\\Kolvar.exe"; }

  // msiexec OPTION MSI, quiet, logged; its exit code.
  static std::optional<DWORD> Msiexec(const wchar_t* option, const wchar_t* what) {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return RunTool(
        std::wstring(system, length) + L"\\msiexec.exe",
        std::wstring(option) + L" \"" + Msi() + L"\" /qn /l*v \"" + MsiLog(what) + L"\"");
  }
  static std::optional<DWORD> SetPolicy(DWORD level) {
    return RunTool(NativeRegExe(), std::wstring(L"add ") + kPolicyKey +
                                       L" /v EventLog /t REG_DWORD /d " + std::to_wstring(level) +
                                       L" /f");
  }
  static std::optional<DWORD> RemovePolicy() {
    return RunTool(NativeRegExe(), std::wstring(L"delete ") + kPolicyKey + L" /f");
  }

  void SetUp() override {
    if (Environment(L"KOLVAR_SHIPPED") == L"0") {
      GTEST_SKIP() << "the MSIs hold the shipped programs; this tree tests a program of its own";
    }
    if (!Administrator()) GTEST_SKIP() << "installing per machine needs an administrator";
  }

  // Whatever a failed step left: the policy and the installed product go.
  static void TearDownTestSuite() {
    if (!Administrator()) return;
    RemovePolicy();
    if (!KolvarUninstallEntries().empty()) Msiexec(L"/x", L"cleanup");
  }
};

TEST_F(Fleet, TheMsiInstallsTheProgramAndItsEventSource) {
  ASSERT_TRUE(Exists(Msi())) << Narrow(Msi()) << " is missing: the tests folder holds the MSI";
  ASSERT_EQ(KolvarUninstallEntries().size(), 0u)
      << "Kolvar is installed here already; remove it first (msiexec /x)";
  EXPECT_EQ(Msiexec(L"/i", L"install"), std::optional<DWORD>(0)) << Narrow(MsiLog(L"install"));
  if (sizeof(void*) == 4 && Is32BitOn64BitWindows()) {
    EXPECT_NE(Lower(ExpectedInstallFolder()), Lower(Environment(L"ProgramW6432") + L"\\Kolvar"))
        << "the x86 MSI installs apart from the 64-bit Program Files";
  }
  EXPECT_TRUE(Exists(Installed())) << Narrow(Installed());
  EXPECT_EQ(KolvarUninstallEntries().size(), 1u) << "one Apps & Features entry";
  const std::optional<std::wstring> message_file =
      RegistryString(kEventSourceKey, L"EventMessageFile");
  ASSERT_TRUE(message_file.has_value()) << "no event source registered";
  EXPECT_EQ(Lower(*message_file), Lower(Installed()));
}

TEST_F(Fleet, AtLevel2ARemovedReadOnlyFileIsRecordedAsInformation) {
  ASSERT_TRUE(Exists(Installed())) << Narrow(Installed()) << " is not installed";
  ASSERT_EQ(SetPolicy(2), std::optional<DWORD>(0)) << Narrow(NativeRegExe());
  const DWORD mark = UnderWine() ? 0 : NewestRecord();
  const TempFolder dir;
  dir.AddFile(L"read-only.txt", FILE_ATTRIBUTE_READONLY);
  const TracedRun run =
      RunTraced(Installed(), L"Kolvar.exe \"" + (dir / L"read-only.txt") + L"\"", dir.path());
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(Lower(run.image), Lower(Installed())) << "the program that ran";
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(Exists(dir / L"read-only.txt"));
  EXPECT_EQ(run.trace.rfind("Kolvar: removed;", 0), 0u) << run.trace;
  if (UnderWine()) GTEST_SKIP() << kNoEventLog;

  const std::vector<Event> events = KolvarEventsAfter(mark);
  ASSERT_EQ(events.size(), 1u) << "Kolvar's events:" << Describe(events);
  EXPECT_EQ(events[0].id, kEventRemoved);
  EXPECT_EQ(events[0].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(events[0].text, run.trace);
}

TEST_F(Fleet, AtLevel1OnlyTheRunThatLeftItsFileIsRecorded) {
  ASSERT_TRUE(Exists(Installed())) << Narrow(Installed()) << " is not installed";
  ASSERT_EQ(SetPolicy(1), std::optional<DWORD>(0)) << Narrow(NativeRegExe());
  const DWORD mark = UnderWine() ? 0 : NewestRecord();
  const TempFolder dir;
  dir.AddFile(L"removed.txt");
  dir.AddFile(L"held.txt");
  const TracedRun removed =
      RunTraced(Installed(), L"Kolvar.exe \"" + (dir / L"removed.txt") + L"\"", dir.path());
  EXPECT_EQ(Lower(removed.image), Lower(Installed())) << "the program that ran";
  EXPECT_EQ(removed.exit_code, 0u);
  EXPECT_FALSE(Exists(dir / L"removed.txt"));
  TracedRun kept;
  {
    // Open without delete sharing: the file stays, a warning.
    const win32::ScopedFile held = dir.HoldOpen(L"held.txt");
    ASSERT_TRUE(held);
    kept = RunTraced(Installed(), L"Kolvar.exe \"" + (dir / L"held.txt") + L"\"", dir.path());
  }
  EXPECT_EQ(Lower(kept.image), Lower(Installed())) << "the program that ran";
  EXPECT_EQ(kept.exit_code, 0u);
  EXPECT_TRUE(Exists(dir / L"held.txt"));
  if (UnderWine()) GTEST_SKIP() << kNoEventLog;

  // The held file's event comes after the removed one's would have: one
  // event only means the removal wrote none.
  const std::vector<Event> events = KolvarEventsAfter(mark);
  ASSERT_EQ(events.size(), 1u) << "Kolvar's events:" << Describe(events);
  EXPECT_GE(events[0].id, 200u);
  EXPECT_LT(events[0].id, 300u);
  EXPECT_EQ(events[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(events[0].text, kept.trace);
}

TEST_F(Fleet, UninstallingLeavesNothingOfOurs) {
  EXPECT_EQ(RemovePolicy(), std::optional<DWORD>(0));
  EXPECT_FALSE(KeyExists(L"SOFTWARE\\Policies\\Kolvar", KEY_WOW64_64KEY));
  EXPECT_EQ(Msiexec(L"/x", L"uninstall"), std::optional<DWORD>(0)) << Narrow(MsiLog(L"uninstall"));
  EXPECT_FALSE(Exists(ExpectedInstallFolder())) << Narrow(ExpectedInstallFolder());
  EXPECT_EQ(KolvarUninstallEntries().size(), 0u) << "an Apps & Features entry is left";
  EXPECT_FALSE(KeyExists(kEventSourceKey)) << "the event source's key is left";
}

}  // namespace
}  // namespace kolvar::test
