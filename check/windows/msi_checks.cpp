/*
 * Runs a real MSI through install, upgrade, refused downgrade and uninstall, and records what the
 * machine shows after each step. MsiInstallChecks must come first: it fills in the folder, the
 * program path and the installed flag of the shared MsiInstall, which ProgramIsInstalled and
 * MsiUpgradeChecks then read. The upgrade package is made here by copying the MSI and editing its
 * database. Results are judged by msiexec's exit code together with the installed products, files
 * and registry entries, and the last function ends by uninstalling the Kolvar products it finds.
 */
#include "check/windows/msi_checks.h"

#include <optional>

#include "check/windows/console.h"
#include "check/windows/installation_checks.h"
#include "check/windows/machine.h"
#include "check/windows/policy_checks.h"
#include "check/windows/where_it_runs.h"
#include "removal/event_log_policy.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

// After <windows.h>, which they need: the installer's database API, and GUIDs.
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>

namespace kolvar::check {

using Text = std::u16string;

namespace {

std::string U8(const Text& text) { return ToUtf8(text); }

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// msiexec can take minutes on a slow machine (and under emulation).
constexpr DWORD kMsiexecTimeoutMs = 10 * 60 * 1000;
constexpr UINT kPidTemplate = 7;  // the summary's "platform;languages"
constexpr UINT kPidRevision = 9;  // the summary's package code
// Windows Installer's general "fatal error during installation", the code MS-06 expects when an
// older package is refused.
constexpr DWORD kInstallFailure = 1603;

Text Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, not a length written, so a value too long is
  // treated like one that is not set: empty.
  return length == 0 || length >= MAX_PATH ? Text() : win32::FromWide(value, length);
}

// True for a folder as well as a file, unlike IsFile, which is why the search for a leftover
// install folder uses it.
bool Exists(const Text& path) {
  return ::GetFileAttributesW(win32::Wide(path)) != INVALID_FILE_ATTRIBUTES;
}

// An empty code stands both for a process that could not be created and for one stopped at the
// timeout, hence the double wording.
std::string ExitText(const std::optional<DWORD>& code) {
  return code ? "exit code " + std::to_string(*code) : std::string("msiexec did not start or end");
}

// A package's summary property as text ("x64;1033"), empty where it has none.
Text SummaryText(MSIHANDLE summary, UINT property) {
  UINT type = 0;
  INT number = 0;
  FILETIME time{};
  wchar_t text[256] = {};
  DWORD size = 256;
  if (::MsiSummaryInfoGetPropertyW(summary, property, &type, &number, &time, text, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return win32::FromWide(text);
}

// Whether the package is the x64 one, from its summary's platform.
std::optional<bool> PackageIsX64(const Text& msi) {
  MSIHANDLE summary = 0;
  // With no database handle the package is opened from its path, and an update count of 0 makes
  // the summary read-only.
  if (::MsiGetSummaryInformationW(0, win32::Wide(msi), 0, &summary) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const Text platform = SummaryText(summary, kPidTemplate);
  ::MsiCloseHandle(summary);
  // rfind from position 0 is a prefix test: "x64;1033" gives true and "Intel;1033" false. Another
  // platform, or a summary that could not be read, gives nothing, and MsiInstallChecks then
  // refuses the package.
  if (platform.rfind(u"x64;", 0) == 0) return true;
  if (platform.rfind(u"Intel;", 0) == 0) return false;
  return std::nullopt;
}

// Where that architecture's MSI installs: the 64-bit Program Files for the
// x64 one; for the x86 one on 64-bit Windows, Program Files (x86).
Text InstallFolder(bool x64) {
  // ProgramW6432 names the 64-bit Program Files even in a 32-bit process, where ProgramFiles would
  // give the x86 folder.
  if (x64) return Environment(L"ProgramW6432") + u"\\Kolvar";
  return Environment(WindowsIs64Bit() ? L"ProgramFiles(x86)" : L"ProgramFiles") + u"\\Kolvar";
}

// The Apps & Features entries named Kolvar, in both registry views.
std::vector<std::string> UninstallEntries() {
  std::vector<std::string> entries;
  // A 32-bit package registers in the 32-bit view and a 64-bit one in the other, so both are
  // searched whatever KolvarCheck itself is built for.
  for (const REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | view, &opened) !=
        ERROR_SUCCESS) {
      continue;
    }
    const win32::ScopedRegistryKey uninstall(opened);
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      // RegEnumKeyExW overwrites the length with that of the name it returns, so it has to be
      // reset for each key or the next longer name would not fit.
      DWORD length = 256;
      if (::RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      HKEY entry = nullptr;
      if (::RegOpenKeyExW(opened, name, 0, KEY_QUERY_VALUE | view, &entry) != ERROR_SUCCESS) {
        // An entry that cannot be opened is passed over; the enumeration goes on with the next
        // index.
        continue;
      }
      wchar_t display[64] = {};
      // One wchar_t of the zeroed buffer is held back as terminator. A display name too long for
      // the rest makes the query fail, which is right here, as it cannot be "Kolvar".
      DWORD size = sizeof display - sizeof(wchar_t);
      DWORD type = 0;
      const bool named =
          ::RegQueryValueExW(entry, L"DisplayName", nullptr, &type,
                             reinterpret_cast<BYTE*>(display), &size) == ERROR_SUCCESS &&
          type == REG_SZ && win32::FromWide(display) == u"Kolvar";
      ::RegCloseKey(entry);
      const std::string where = view == KEY_WOW64_64KEY ? "" : " (32-bit view)";
      // On 32-bit Windows both views are the one registry: counted once.
      if (named && !(view == KEY_WOW64_32KEY && !WindowsIs64Bit())) {
        // The key's name is recorded, not the display name; for a Windows Installer package that
        // is its product code, so the report tells entries apart.
        entries.push_back(U8(win32::FromWide(name)) + where);
      }
    }
  }
  return entries;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : ", ") + line;
  return text.empty() ? "none" : text;
}

std::vector<std::string> Products() {
  std::vector<std::string> products;
  for (const Text& code : KolvarProducts()) products.push_back(U8(code));
  return products;
}

bool EventSourceKeyExists() {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_READ | KEY_WOW64_64KEY,
                      &opened) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(opened);
  return true;
}

Text NewGuid() {
  GUID guid{};
  wchar_t text[40] = {};
  // The text form is 38 characters with its braces, plus a terminator, so 40 is enough. Failure
  // gives an empty string, which CopyMsiWith tests for.
  if (::CoCreateGuid(&guid) != S_OK || ::StringFromGUID2(guid, text, 40) == 0) return {};
  return win32::FromWide(text);
}

// Runs a statement that returns no rows. The view is closed whether or not the execution
// succeeded, and the caller gets the first error.
UINT Execute(MSIHANDLE database, const Text& query) {
  MSIHANDLE view = 0;
  UINT result = ::MsiDatabaseOpenViewW(database, win32::Wide(query), &view);
  if (result != ERROR_SUCCESS) return result;
  result = ::MsiViewExecute(view, 0);
  ::MsiViewClose(view);
  ::MsiCloseHandle(view);
  return result;
}

// The one row of a query's first column, empty where there is none.
Text QueryText(MSIHANDLE database, const Text& query) {
  Text value;
  MSIHANDLE view = 0;
  MSIHANDLE record = 0;
  if (::MsiDatabaseOpenViewW(database, win32::Wide(query), &view) != ERROR_SUCCESS) return value;
  // A query without rows makes the fetch fail, so the value stays empty. A record handle exists
  // only after a successful fetch, so it is closed inside this block.
  if (::MsiViewExecute(view, 0) == ERROR_SUCCESS &&
      ::MsiViewFetch(view, &record) == ERROR_SUCCESS) {
    wchar_t text[256] = {};
    DWORD size = 256;
    if (::MsiRecordGetStringW(record, 1, text, &size) == ERROR_SUCCESS)
      value = win32::FromWide(text);
    ::MsiCloseHandle(record);
  }
  ::MsiViewClose(view);
  ::MsiCloseHandle(view);
  return value;
}

// A copy of `msi` that is the next release a fleet may get: the third
// version field raised (Windows Installer ignores the fourth), new codes,
// the files the same. Its version, or why it could not be made.
std::optional<Text> MakeNewer(const Text& msi, const Text& copy, std::string& why) {
  MSIHANDLE database = 0;
  // The null mode opens the original read-only; the edits go to the copy alone.
  const UINT result = ::MsiOpenDatabaseW(win32::Wide(msi), nullptr, &database);
  if (result != ERROR_SUCCESS) {
    why = "MsiOpenDatabaseW: error " + std::to_string(result);
    return std::nullopt;
  }
  const Text version =
      QueryText(database, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductVersion'");
  ::MsiCloseHandle(database);
  // major.minor.build[.revision]: build + 1, revision 0.
  const auto first = version.find(u'.');
  const auto second = first == Text::npos ? Text::npos : version.find(u'.', first + 1);
  if (second == Text::npos) {
    why = "its ProductVersion is not major.minor.build: \"" + U8(version) + "\"";
    return std::nullopt;
  }
  const auto third = version.find(u'.', second + 1);
  const std::string build = U8(version.substr(second + 1, third - second - 1));
  const Text newer = version.substr(0, second + 1) +
                     Ascii(std::to_string(std::stoul("0" + build) + 1).c_str()) + u".0";
  if (!CopyMsiWith(
          msi, copy,
          {u"UPDATE `Property` SET `Value` = '" + newer + u"' WHERE `Property` = 'ProductVersion'"},
          why)) {
    return std::nullopt;
  }
  return newer;
}

// Both the method text of a check and the msiexec run take the path from here, so the report names
// the log that was really written.
Text LogPath(const MsiInstall& msi, const char* step) {
  return msi.logs + u"\\KolvarCheck-msiexec-" + Ascii(step) + u".log";
}

}  // namespace

// Runs one silent msiexec and waits for it to end. The target is a package file for /i or a
// product code for /x. Returns its exit code, or nothing if it could not be started or did not
// finish in time.
std::optional<unsigned long> Msiexec(const Text& option, const Text& target, const Text& log) {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  // The full path from the system directory is used, so no msiexec.exe elsewhere on the search
  // path can be picked up.
  const Text exe = win32::FromWide(system, length) + u"\\msiexec.exe";
  // The paths are quoted because they may contain spaces. The string is not const because
  // CreateProcessW may write into the command line it is given.
  Text line = u"\"" + exe + u"\" " + option + u" \"" + target + u"\" /qn /l*v \"" + log + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(win32::Wide(exe), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                        FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return std::nullopt;
  }
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  // On a timeout the process is ended with 99, but callers never see that number: they get an
  // empty optional, which fails the check.
  if (::WaitForSingleObject(process.get(), kMsiexecTimeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 99);
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

// Makes a package with its own identity: copies the file, runs the caller's queries, then gives it
// a new product code and package code. On failure returns false with the reason in `why`, and the
// copy may be left on disk.
bool CopyMsiWith(const Text& msi, const Text& copy, const std::vector<Text>& queries,
                 std::string& why) {
  // FALSE allows a copy left by an earlier run to be overwritten. CopyFileW also carries over a
  // read-only attribute, which is cleared below because the database must open for writing.
  if (!::CopyFileW(win32::Wide(msi), win32::Wide(copy), FALSE)) {
    why = "copying it: error " + std::to_string(::GetLastError());
    return false;
  }
  ::SetFileAttributesW(win32::Wide(copy), FILE_ATTRIBUTE_NORMAL);
  MSIHANDLE database = 0;
  // In transacted mode nothing reaches the file until MsiDatabaseCommit; closing the handle
  // without it drops the changes.
  UINT result = ::MsiOpenDatabaseW(win32::Wide(copy),
                                   reinterpret_cast<const wchar_t*>(MSIDBOPEN_TRANSACT), &database);
  if (result != ERROR_SUCCESS) {
    why = "MsiOpenDatabaseW: error " + std::to_string(result);
    return false;
  }
  const Text product = NewGuid();
  const Text package = NewGuid();
  // The product code is a row of the Property table, so it joins the caller's queries. The package
  // code is held in the summary and is set separately below.
  std::vector<Text> all = queries;
  all.push_back(u"UPDATE `Property` SET `Value` = '" + product +
                u"' WHERE `Property` = 'ProductCode'");
  for (const Text& query : all) {
    // After the first failure the remaining steps are passed over, so `result` still holds the
    // error that caused it and the commit is not reached.
    if (result == ERROR_SUCCESS) result = Execute(database, query);
  }
  MSIHANDLE summary = 0;
  // The 1 is the number of summary properties that may be changed. It covers the package code;
  // setting another would need a higher count.
  if (result == ERROR_SUCCESS) result = ::MsiGetSummaryInformationW(database, nullptr, 1, &summary);
  if (result == ERROR_SUCCESS) {
    // Windows Installer takes packages with the same package code to be the same file, so an
    // altered copy needs a new one.
    result = ::MsiSummaryInfoSetPropertyW(summary, kPidRevision, VT_LPSTR, 0, nullptr,
                                          win32::Wide(package));
  }
  // The summary is written into the database here, so this has to come before the commit.
  if (result == ERROR_SUCCESS) result = ::MsiSummaryInfoPersist(summary);
  if (summary != 0) ::MsiCloseHandle(summary);
  if (result == ERROR_SUCCESS) result = ::MsiDatabaseCommit(database);
  ::MsiCloseHandle(database);
  // A code that could not be generated also counts as failure, even where the database calls
  // succeeded; the message can then end in "error 0".
  if (result != ERROR_SUCCESS || product.empty() || package.empty()) {
    why = "writing its tables and codes: error " + std::to_string(result);
    return false;
  }
  return true;
}

// Runs MS-01 to MS-03 and fills in `msi` for the later checks. Verdicts start as failed, so a
// check passes only where its condition is met. If Kolvar is already installed, or the platform is
// not recognised, nothing is installed and MS-02 and MS-03 are skipped.
std::vector<Check> MsiInstallChecks(MsiInstall& msi) {
  const std::string file = U8(msi.msi);
  std::vector<Check> checks{
      {"MS-01", "No Kolvar MSI is installed yet, so that the fleet's case starts clean.",
       "MsiEnumRelatedProductsW with Kolvar's upgrade code.",
       "None installed (else the MSI checks are refused: uninstall it first).", "",
       Verdict::kFailed},
      {"MS-02", "The MSI installs as a deployment tool runs it.",
       "msiexec /i \"" + file + "\" /qn /l*v \"" + U8(LogPath(msi, "install")) + "\"",
       "Exit code 0.", "", Verdict::kFailed},
      {"MS-03", "The MSI installs the program where its architecture's MSI puts it.",
       "Read the MSI's platform (its summary); look for the program; list the Apps & Features "
       "entries named Kolvar (both registry views); read the event source's EventMessageFile.",
       "", "", Verdict::kFailed},
  };
  const std::optional<bool> x64 = PackageIsX64(msi.msi);
  // The expected location depends on the package's platform, so MS-03's criterion can only be
  // written once that is known. This comes before the rights test so that even a skipped report
  // states it.
  if (x64) {
    msi.folder = InstallFolder(*x64);
    msi.program = msi.folder + u"\\Kolvar.exe";
    checks[2].criterion = "The program at " + U8(msi.program) +
                          "; one Apps & Features entry; the event source naming that program.";
  }
  if (!HasAdministratorRights()) {
    SkipAll(checks, WithoutAdministratorRights("the MSIs install per machine"));
    return checks;
  }
  // Read before msiexec runs: a product already present could be changed by the install, and would
  // make the later checks say nothing about this MSI.
  const std::vector<std::string> before = Products();
  checks[0].actual = "installed Kolvar products: " + Joined(before) +
                     (before.empty() ? "" : "; refused: uninstall it first");
  if (!before.empty() || !x64) {
    // An unrecognised package replaces the text about installed products, as it is the reason the
    // user must deal with first.
    if (!x64) checks[0].actual = U8(msi.msi) + " is not an x64 or x86 Kolvar MSI (its summary)";
    for (std::size_t i = 1; i < checks.size(); ++i) {
      checks[i].actual = "refused: see MS-01";
      checks[i].verdict = Verdict::kSkipped;
    }
    return checks;
  }
  checks[0].verdict = Verdict::kPassed;
  const std::optional<DWORD> code = Msiexec(u"/i", msi.msi, LogPath(msi, "install"));
  // Taken from the products found, not from the exit code. A run ending in 3010 (done, restart
  // needed) fails MS-02 but still leaves a product, which MsiUpgradeChecks must then uninstall.
  msi.installed = !Products().empty();
  checks[1].actual = ExitText(code);
  // Comparing optionals makes an empty code unequal to 0, so a run that never started or timed out
  // fails without a separate test.
  checks[1].verdict = code == std::optional<DWORD>(0) ? Verdict::kPassed : Verdict::kFailed;

  const std::vector<std::string> entries = UninstallEntries();
  const auto message_file =
      RegistryString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile");
  checks[2].actual = "the program: " + std::string(IsFile(msi.program) ? "there" : "missing") +
                     "; Apps & Features entries: " + Joined(entries) + "; EventMessageFile: " +
                     (message_file ? U8(*message_file) : std::string("not registered"));
  // Two entries fail as surely as none. The optional is tested before it is dereferenced, so an
  // unregistered source fails here rather than being read.
  checks[2].verdict = IsFile(msi.program) && entries.size() == 1 && message_file &&
                              SamePath(*message_file, msi.program)
                          ? Verdict::kPassed
                          : Verdict::kFailed;
  return checks;
}

// Call after MsiInstallChecks, which sets the path and flag compared here. It shows that the
// results of the other checks belong to the installed copy and not to some other Kolvar.exe.
Check ProgramIsInstalled(const MsiInstall& msi, const Text& program_under_test) {
  Check check{"MS-04",
              "The other checks ran the program the MSI installed.",
              "Compare the program under test with the one MS-03 found.",
              "The same path: " + U8(msi.program) + ".",
              "program under test: " + U8(program_under_test),
              Verdict::kFailed};
  if (!msi.installed) {
    check.actual = "not run: the MSI installed nothing";
    check.verdict = Verdict::kSkipped;
  } else {
    check.verdict = SamePath(program_under_test, msi.program) ? Verdict::kPassed : Verdict::kFailed;
  }
  return check;
}

// Runs MS-05 to MS-07 in a fixed order: the refusal needs the newer release in place, and the
// uninstall comes last because it removes what the others work on. The other checks of the
// installed program have to be finished before this is called.
std::vector<Check> MsiUpgradeChecks(MsiInstall& msi) {
  const Text newer_msi = msi.scratch + u"\\newer.msi";
  std::vector<Check> checks{
      {"MS-05", "A newer release upgrades the installed one.",
       "Copy the MSI to " + U8(newer_msi) +
           " with its third version field raised and new product "
           "and package codes (MsiOpenDatabaseW, an UPDATE of Property, the summary's revision "
           "number); msiexec /i it /qn /l*v \"" +
           U8(LogPath(msi, "upgrade")) + "\".",
       "Exit code 0; one Kolvar product installed, the newer one; the program at " +
           U8(msi.program) + ".",
       "", Verdict::kFailed},
      {"MS-06", "An older release is refused over a newer one.",
       "msiexec /i \"" + U8(msi.msi) + "\" /qn /l*v \"" + U8(LogPath(msi, "refused")) + "\"",
       "Exit code 1603; the newer one stays installed.", "", Verdict::kFailed},
      {"MS-07", "Uninstalling leaves nothing of ours.",
       "msiexec /x each installed Kolvar product /qn /l*v \"" + U8(LogPath(msi, "uninstall")) +
           "\"; look for the folder, the Apps & Features entries, the event source's key and "
           "Kolvar's products.",
       "Exit code 0; no " + U8(msi.folder) + ", no entry, no event source key, no product.", "",
       Verdict::kFailed},
  };
  if (!msi.installed) {
    for (Check& check : checks) {
      check.actual = "not run: the MSI installed nothing (MS-02)";
      check.verdict = Verdict::kSkipped;
    }
    return checks;
  }
  std::string why;
  // Must be read before the upgrade, as it is the only record of the old product code.
  const std::vector<std::string> before = Products();
  const std::optional<Text> version = MakeNewer(msi.msi, newer_msi, why);
  bool upgraded = false;
  if (!version) {
    checks[0].actual = "the newer copy could not be made: " + why;
  } else {
    const std::optional<DWORD> code = Msiexec(u"/i", newer_msi, LogPath(msi, "upgrade"));
    const std::vector<std::string> after = Products();
    // The copy has a new product code, so a true upgrade turns one code into one different code.
    // Two codes afterwards would mean the releases sit side by side; the same code would mean
    // nothing was replaced.
    upgraded = after.size() == 1 && before.size() == 1 && after != before;
    checks[0].actual = "version " + U8(*version) + ": " + ExitText(code) +
                       "; installed Kolvar products before " + Joined(before) + ", after " +
                       Joined(after) +
                       "; the program: " + (IsFile(msi.program) ? "there" : "missing");
    // `upgraded` leaves out the exit code and the file, so MS-05 can fail while MS-06 still runs
    // against the newer product.
    checks[0].verdict = code == std::optional<DWORD>(0) && upgraded && IsFile(msi.program)
                            ? Verdict::kPassed
                            : Verdict::kFailed;
  }
  if (!upgraded) {
    checks[1].actual = "not run: no newer version is installed (MS-05)";
    checks[1].verdict = Verdict::kSkipped;
  } else {
    const std::vector<std::string> newer = Products();
    const std::optional<DWORD> code = Msiexec(u"/i", msi.msi, LogPath(msi, "refused"));
    const std::vector<std::string> after = Products();
    checks[1].actual = ExitText(code) + "; installed Kolvar products afterwards: " + Joined(after);
    // 1603 alone could come from another failure, so the product list must also be the same as
    // before the attempt.
    checks[1].verdict = code == std::optional<DWORD>(kInstallFailure) && after == newer
                            ? Verdict::kPassed
                            : Verdict::kFailed;
  }

  // Uninstalling does not depend on the upgrade's outcome: whichever Kolvar product is there now,
  // old or new, is removed.
  bool uninstalled = true;
  std::string codes;
  // The list is fetched once, before the first removal, so products disappearing during the loop
  // do not disturb it.
  for (const Text& product : KolvarProducts()) {
    const std::optional<DWORD> code = Msiexec(u"/x", product, LogPath(msi, "uninstall"));
    codes += (codes.empty() ? "" : ", ") + U8(product) + " " + ExitText(code);
    // One failed removal fails the check but does not keep the next product from being tried.
    uninstalled = uninstalled && code == std::optional<DWORD>(0);
  }
  const std::vector<std::string> entries = UninstallEntries();
  const std::vector<std::string> left = Products();
  // The folder itself is looked for, so a file left in it, such as one the MSI did not install,
  // shows up even when the program is gone.
  const bool folder = Exists(msi.folder);
  const bool source = EventSourceKeyExists();
  checks[2].actual = "msiexec /x: " + (codes.empty() ? std::string("nothing to remove") : codes) +
                     "; the folder: " + (folder ? "left" : "gone") +
                     "; Apps & Features entries: " + Joined(entries) +
                     "; the event source's key: " + (source ? "left" : "gone") +
                     "; Kolvar products: " + Joined(left);
  checks[2].verdict =
      uninstalled && !codes.empty() && !folder && entries.empty() && !source && left.empty()
          ? Verdict::kPassed
          : Verdict::kFailed;
  return checks;
}

}  // namespace kolvar::check
