#include "check/windows/qualify.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "check/explain.h"
#include "check/qualification.h"
#include "check/sha256.h"
#include "check/windows/console.h"
#include "check/windows/debugged_run.h"
#include "check/windows/where_it_runs.h"
#include "removal/event_log_policy.h"
#include "removal/windows/event_log.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

// After <windows.h>, which they need: the installer's, and Authenticode's.
#include <msi.h>
#include <softpub.h>
#include <wintrust.h>

namespace kolvar::check {
namespace {

using Text = std::u16string;

// The release's version and its MSIs' upgrade code, as the build gives them.
constexpr char kVersion[] = KOLVAR_VERSION;
constexpr wchar_t kUpgradeCode[] = L"" KOLVAR_UPGRADE_CODE;
constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Kolvar";

std::string U8(const Text& text) { return ToUtf8(text); }

std::string Hex(DWORD value) { return "0x" + Digits(value, 2, 16); }

Text Replace(Text text, const Text& from, const Text& to) {
  for (auto at = text.find(from); at != Text::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

Text FolderOf(const Text& path) { return path.substr(0, path.rfind(u'\\')); }

Text FullPath(const Text& path) {
  wchar_t full[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameW(win32::Wide(path), MAX_PATH * 4, full, nullptr);
  return length == 0 || length >= MAX_PATH * 4 ? path : win32::FromWide(full, length);
}

bool IsFile(const Text& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::vector<unsigned char>> ReadBytes(const Text& path) {
  const win32::ScopedFile file(::CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

bool WriteBytes(const Text& path, const std::string& bytes) {
  const win32::ScopedFile file(::CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

std::optional<Text> RegistryString(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const win32::ScopedRegistryKey owner(opened);
  wchar_t data[MAX_PATH * 2] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  if (::RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  Text text = win32::FromWide(data);
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[MAX_PATH * 2];
    const DWORD length = ::ExpandEnvironmentStringsW(data, expanded, MAX_PATH * 2);
    if (length > 0 && length <= MAX_PATH * 2) text = win32::FromWide(expanded);
  }
  return text;
}

// The machine a PE file is built for, from its header; 0 when it is none.
WORD MachineOf(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  std::size_t header = 0;
  for (std::size_t i = 0x3F; i >= 0x3C; --i) header = header << 8 | bytes[i];
  if (header + 6 > bytes.size() || bytes[header] != 'P' || bytes[header + 1] != 'E') return 0;
  return static_cast<WORD>(bytes[header + 4] | bytes[header + 5] << 8);
}

const char* ArchOf(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
    default:
      return nullptr;
  }
}

// --- the machine's facts -------------------------------------------------

std::string WindowsVersion() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version == nullptr || get_version(&info) != 0) return "not known";
  std::string text = std::to_string(info.dwMajorVersion) + "." +
                     std::to_string(info.dwMinorVersion) + " build " +
                     std::to_string(info.dwBuildNumber);
  if (info.szCSDVersion[0] != L'\0') text += " " + U8(win32::FromWide(info.szCSDVersion));
  if (const auto product = RegistryString(
          HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName")) {
    text += " (" + U8(*product) + ")";
  }
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    text += ", under Wine";
  }
  return text;
}

bool WindowsIs64Bit() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
         info.wProcessorArchitecture == 12;  // ARM64
}

std::string FileSystemOf(const Text& folder) {
  const Text root = folder.size() >= 3 && folder[1] == u':' ? folder.substr(0, 3) : u"\\";
  wchar_t name[64] = {};
  if (!::GetVolumeInformationW(win32::Wide(root), nullptr, 0, nullptr, nullptr, nullptr, name,
                               64)) {
    return U8(root) + " (its file system not known: error " + std::to_string(::GetLastError()) +
           ")";
  }
  const UINT type = ::GetDriveTypeW(win32::Wide(root));
  return U8(root) + " " + U8(win32::FromWide(name)) +
         (type == DRIVE_FIXED    ? ", local fixed"
          : type == DRIVE_REMOTE ? ", network"
                                 : "");
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return ::GetComputerNameW(name, &size) ? U8(win32::FromWide(name)) : "not known";
}

std::string Account() {
  wchar_t name[256];
  DWORD size = 256;
  return ::GetUserNameW(name, &size) ? U8(win32::FromWide(name)) : "not known";
}

std::string NowUtc() {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  return Digits(now.wYear, 4) + "-" + Digits(now.wMonth, 2) + "-" + Digits(now.wDay, 2) + "T" +
         Digits(now.wHour, 2) + ":" + Digits(now.wMinute, 2) + ":" + Digits(now.wSecond, 2) + "Z";
}

// --- the scratch folder --------------------------------------------------

// Removes a folder and everything in it, read-only entries included; links
// go as links.
void RemoveTree(const Text& folder) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFind search(::FindFirstFileW(win32::Wide(folder + u"\\*"), &data));
  if (search) {
    do {
      const Text name = win32::FromWide(data.cFileName);
      if (name == u"." || name == u"..") continue;
      const Text path = folder + u"\\" + name;
      ::SetFileAttributesW(win32::Wide(path), FILE_ATTRIBUTE_NORMAL | (data.dwFileAttributes &
                                                                       FILE_ATTRIBUTE_DIRECTORY));
      const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (directory && !link) {
        RemoveTree(path);
      } else if (directory) {
        ::RemoveDirectoryW(win32::Wide(path));
      } else {
        ::DeleteFileW(win32::Wide(path));
      }
    } while (::FindNextFileW(search.get(), &data));
  }
  ::RemoveDirectoryW(win32::Wide(folder));
}

// Every entry below a folder by relative name, with its attributes.
void Snapshot(const Text& folder, const Text& prefix, std::map<Text, DWORD>& entries) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFind search(::FindFirstFileW(win32::Wide(folder + u"\\*"), &data));
  if (!search) return;
  do {
    const Text name = win32::FromWide(data.cFileName);
    if (name == u"." || name == u"..") continue;
    entries[prefix + name] = data.dwFileAttributes;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Snapshot(folder + u"\\" + name, prefix + name + u"\\", entries);
    }
  } while (::FindNextFileW(search.get(), &data));
}

std::map<Text, DWORD> Snapshot(const Text& folder) {
  std::map<Text, DWORD> entries;
  Snapshot(folder, u"", entries);
  return entries;
}

// What changed between two snapshots, one line per entry: "gone: a.txt",
// "appeared: b.txt", "attributes 0x27 -> 0x26: held.txt".
std::set<std::string> Changes(const std::map<Text, DWORD>& before,
                              const std::map<Text, DWORD>& after) {
  std::set<std::string> changes;
  for (const auto& [name, attributes] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      changes.insert("gone: " + U8(name));
    } else if (it->second != attributes) {
      changes.insert("attributes " + Hex(attributes) + " -> " + Hex(it->second) + ": " + U8(name));
    }
  }
  for (const auto& [name, attributes] : after) {
    if (before.count(name) == 0) changes.insert("appeared: " + U8(name));
  }
  return changes;
}

std::string Listed(const std::set<std::string>& lines) {
  if (lines.empty()) return "nothing";
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

bool MakeFile(const Text& path, DWORD attributes) {
  win32::ScopedFile(::CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr))
      .reset();
  return ::SetFileAttributesW(win32::Wide(path), attributes) != FALSE;
}

// CreateSymbolicLinkW (Vista on), looked up at run time; unprivileged where
// developer mode allows it. False, with the reason, where no link is there
// afterwards (Wine reports success and makes none).
bool MakeLink(const Text& link, const Text& target, bool to_directory, std::string& why) {
  using CreateLinkFunction = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
  const auto create = win32::Kernel32Function<CreateLinkFunction>("CreateSymbolicLinkW");
  if (create == nullptr) {
    why = "this Windows has no CreateSymbolicLinkW";
    return false;
  }
  const DWORD flags = (to_directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
  if (!create(win32::Wide(link), win32::Wide(target), flags) &&
      !create(win32::Wide(link), win32::Wide(target), flags & ~DWORD{0x2})) {
    why = "this account may not make symbolic links (CreateSymbolicLinkW: error " +
          std::to_string(::GetLastError()) + ")";
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(link));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    why = "CreateSymbolicLinkW reported success and made no link (as Wine does)";
    return false;
  }
  return true;
}

// --- the program under test ----------------------------------------------

struct ProgramUnderTest {
  Text path;
  std::string found_by;
  bool installed = false;  // by the MSI
};

std::optional<Text> InstalledProgram() {
  wchar_t product[39] = {};
  if (::MsiEnumRelatedProductsW(kUpgradeCode, 0, 0, product) != ERROR_SUCCESS) return std::nullopt;
  // The MSI registers the event source with the installed program as its message file.
  return RegistryString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile");
}

Text OwnFolder() { return FolderOf(win32::OwnProgramPath()); }

ProgramUnderTest FindProgram(const Text& given) {
  if (!given.empty()) return {FullPath(given), "given with --program", false};
  if (const auto installed = InstalledProgram()) {
    return {*installed,
            "installed by the MSI (upgrade code " + U8(win32::FromWide(kUpgradeCode)) +
                "; its path from the event source's message file)",
            true};
  }
  return {OwnFolder() + u"\\Kolvar.exe", "beside KolvarCheck.exe (no Kolvar MSI is installed)",
          false};
}

// --- installation checks -------------------------------------------------

struct Installation {
  std::string program_sha256;
  std::string sums_sha256;  // the kit's SHA256SUMS, where found
};

Check ProgramFound(const ProgramUnderTest& program) {
  Check check{"IQ-01",
              "The Kolvar.exe under test is there.",
              "Look for the program " + program.found_by + ".",
              "A file at " + U8(program.path) + ".",
              "",
              Verdict::kFailed};
  check.verdict = IsFile(program.path) ? Verdict::kPassed : Verdict::kFailed;
  check.actual = check.verdict == Verdict::kPassed ? "found" : "no such file";
  return check;
}

Check HashMatchesKit(const ProgramUnderTest& program, const std::vector<unsigned char>& bytes,
                     Installation& installation) {
  const char* arch = ArchOf(MachineOf(bytes));
  const std::string entry = std::string(arch ? arch : "?") + "/Kolvar.exe";
  Check check{"IQ-02",
              "The program is the release's, byte for byte.",
              "SHA-256 of the program, against the line for " + entry +
                  " in the kit's SHA256SUMS (beside KolvarCheck.exe or in the folder above).",
              "The two hashes are the same.",
              "",
              Verdict::kFailed};
  installation.program_sha256 = Sha256Hex(bytes);
  for (const Text& folder : {OwnFolder(), FolderOf(OwnFolder())}) {
    const auto sums = ReadBytes(folder + u"\\SHA256SUMS");
    if (!sums) continue;
    installation.sums_sha256 = Sha256Hex(*sums);
    const auto lines = ParseSums(std::string(sums->begin(), sums->end()));
    const auto it = lines.find(entry);
    if (it == lines.end()) {
      check.actual = U8(folder) + "\\SHA256SUMS has no line for " + entry;
      return check;
    }
    check.actual = "program " + installation.program_sha256 + ", SHA256SUMS " + it->second;
    check.verdict = it->second == installation.program_sha256 ? Verdict::kPassed : Verdict::kFailed;
    return check;
  }
  check.actual =
      "no SHA256SUMS beside KolvarCheck.exe or above it: run KolvarCheck from the "
      "kit (the zip's x64\\ or x86\\ folder)";
  check.verdict = Verdict::kSkipped;
  (void)program;
  return check;
}

Check Signature(const ProgramUnderTest& program) {
  Check check{"IQ-03",
              "The program's Authenticode signature holds, where it is signed.",
              "WinVerifyTrust (WINTRUST_ACTION_GENERIC_VERIFY_V2) on the program, no UI, "
              "revocation not checked.",
              "Signed and trusted; an unsigned program (the unsigned kit) is skipped.",
              "",
              Verdict::kFailed};
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = win32::Wide(program.path);
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (result == 0) {
    check.actual = "signed, and the signature is trusted";
    check.verdict = Verdict::kPassed;
  } else if (static_cast<DWORD>(result) == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
             static_cast<DWORD>(result) == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
             static_cast<DWORD>(result) == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)) {
    check.actual = "not signed (WinVerifyTrust: " + Hex(static_cast<DWORD>(result)) + ")";
    check.verdict = Verdict::kSkipped;
  } else {
    check.actual = "WinVerifyTrust: " + Hex(static_cast<DWORD>(result));
  }
  return check;
}

Check VersionBlock(const ProgramUnderTest& program) {
  Check check{"IQ-04",
              "The program is this release's.",
              "Read the fixed part of the program's version block (GetFileVersionInfoW).",
              std::string("File version ") + kVersion + ", KolvarCheck's own release.",
              "",
              Verdict::kFailed};
  DWORD ignored = 0;
  std::vector<unsigned char> info(::GetFileVersionInfoSizeW(win32::Wide(program.path), &ignored));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  if (info.empty() ||
      !::GetFileVersionInfoW(win32::Wide(program.path), 0, static_cast<DWORD>(info.size()),
                             info.data()) ||
      !::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) ||
      fixed == nullptr) {
    check.actual = "no version block";
    return check;
  }
  const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionLS));
  check.actual = "file version " + version;
  check.verdict = version == kVersion ? Verdict::kPassed : Verdict::kFailed;
  return check;
}

Check Architecture(const std::vector<unsigned char>& bytes) {
  Check check{"IQ-05",
              "The program's architecture suits this Windows.",
              "Read the machine field of the program's PE header; GetNativeSystemInfo.",
              "x64 on 64-bit Windows, x86 on 32-bit Windows; x86 on 64-bit Windows passes with "
              "a warning (it sees System32 redirected to SysWOW64).",
              "",
              Verdict::kFailed};
  const char* arch = ArchOf(MachineOf(bytes));
  const bool windows64 = WindowsIs64Bit();
  const std::string windows = windows64 ? "64-bit Windows" : "32-bit Windows";
  if (arch == nullptr) {
    check.actual = "not an x86 or x64 program";
  } else if (std::string(arch) == "x64") {
    check.actual = std::string("x64 program on ") + windows;
    check.verdict = windows64 ? Verdict::kPassed : Verdict::kFailed;
  } else {
    check.actual = std::string("x86 program on ") + windows +
                   (windows64 ? "; warning: use the x64 program on 64-bit Windows" : "");
    check.verdict = Verdict::kPassed;
  }
  return check;
}

Check EventSource(const ProgramUnderTest& program) {
  Check check{"IQ-06",
              "Event Viewer can render the program's events.",
              "Read EventMessageFile under HKLM\\" + U8(win32::FromWide(kEventSourceKey)) + ".",
              "Registered, naming an existing file (the installed program, when the MSI "
              "installed it).",
              "",
              Verdict::kFailed};
  const auto file = RegistryString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile");
  if (!file) {
    check.actual = "not registered";
    // Only the MSI registers it; a program from the zip records events without their text.
    if (!program.installed) {
      check.actual += " (the MSI registers it; this program is not the MSI's)";
      check.verdict = Verdict::kSkipped;
    }
    return check;
  }
  check.actual = "EventMessageFile " + U8(*file) + (IsFile(*file) ? ", which exists" : ", missing");
  check.verdict = IsFile(*file) ? Verdict::kPassed : Verdict::kFailed;
  return check;
}

Check Policy() {
  Check check{"IQ-07",
              "The event-log policy is read, not changed.",
              "Read HKLM\\" + U8(kPolicyKey) + " " + U8(kPolicyValue) +
                  " as the program reads it (the 64-bit view).",
              "Read; its meaning stated.",
              "",
              Verdict::kPassed};
  check.actual = "the policy here: " + U8(LevelText(ReadEventLogPolicy()));
  return check;
}

// --- operation cases -----------------------------------------------------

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
                          "\"; the folder's changes: " + Listed(c.changes) + ".";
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
                  U8(command_line) + ", as its debugger, and compare the folder before and after.",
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
  check.verdict = run.ended && run.exit_code == 0 && trace_ok && changes == c.changes
                      ? Verdict::kPassed
                      : Verdict::kFailed;
  return check;
}

// --- the command ---------------------------------------------------------

const char kQualifyUsage[] =
    "Usage: KolvarCheck qualify [--program PATH] [--report FOLDER]\r\n"
    "  Qualifies this machine: the installed (or given) Kolvar.exe's files, then what it\r\n"
    "  does, in a temporary folder of its own; writes the report as text and JSON into\r\n"
    "  FOLDER (by default the current folder). Exit code 0 only when nothing failed.";

}  // namespace

int QualifyCommand(const std::vector<std::u16string>& args) {
  Text given;
  Text report_folder = FullPath(u".");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"--program" && i + 1 < args.size()) {
      given = args[++i];
    } else if (args[i] == u"--report" && i + 1 < args.size()) {
      report_folder = FullPath(args[++i]);
    } else {
      PrintLine(Ascii(kQualifyUsage));
      return 2;
    }
  }
  // What an elevated Kolvar turns on before its job; KolvarCheck's own
  // calls then see what such a run sees.
  const RedirectionGuardState guard = GuardAsKolvarDoes();
  const ProgramUnderTest program = FindProgram(given);
  wchar_t temp[MAX_PATH + 1];
  const DWORD temp_length = ::GetTempPathW(MAX_PATH + 1, temp);
  const Text scratch = FullPath(win32::FromWide(temp, temp_length)) + u"KolvarCheck-" +
                       Ascii(std::to_string(::GetCurrentProcessId()).c_str()) + u"-" +
                       Ascii(std::to_string(::GetTickCount()).c_str());
  const std::string started = NowUtc();

  Report report;
  Installation installation;
  report.checks.push_back(ProgramFound(program));
  if (report.checks.back().verdict == Verdict::kPassed) {
    const std::vector<unsigned char> bytes =
        ReadBytes(program.path).value_or(std::vector<unsigned char>{});
    report.checks.push_back(HashMatchesKit(program, bytes, installation));
    report.checks.push_back(Signature(program));
    report.checks.push_back(VersionBlock(program));
    report.checks.push_back(Architecture(bytes));
    report.checks.push_back(EventSource(program));
    report.checks.push_back(Policy());
    if (!::CreateDirectoryW(win32::Wide(scratch), nullptr)) {
      report.checks.push_back({"OQ", "The operation cases run.", "Make " + U8(scratch) + ".",
                               "Made.", "error " + std::to_string(::GetLastError()),
                               Verdict::kFailed});
    } else {
      for (const OperationCase& c : OperationCases()) {
        report.checks.push_back(RunOperationCase(c, program.path, scratch));
      }
      RemoveTree(scratch);
    }
  }

  report.facts = {
      {"Date and time (UTC)", started},
      {"Computer", ComputerName()},
      {"Windows", WindowsVersion()},
      {"Windows architecture", WindowsIs64Bit() ? "64-bit" : "32-bit"},
      {"KolvarCheck", std::string(kVersion) + ", " + U8(ProcessArchitecture()) + ", " +
                          U8(win32::OwnProgramPath())},
      {"Account", Account() + ", " + U8(ElevationText())},
      {"Redirection guard", U8(GuardText(guard))},
      {"Program under test", U8(program.path) + " (" + program.found_by + ")"},
      {"Program SHA-256",
       installation.program_sha256.empty() ? "not read" : installation.program_sha256},
      {"Kit SHA256SUMS SHA-256",
       installation.sums_sha256.empty() ? "no SHA256SUMS found" : installation.sums_sha256},
      {"Event-log policy", U8(LevelText(ReadEventLogPolicy()))},
      {"Temporary folder", U8(scratch) + ", on " + FileSystemOf(scratch) + " (removed afterwards)"},
  };

  ::CreateDirectoryW(win32::Wide(report_folder), nullptr);  // where it is not there yet
  const std::string text = ReportText(report);
  std::string stamp = started;
  for (char& c : stamp) {
    if (c == ':' || c == '-') c = '\0';
  }
  stamp.erase(std::remove(stamp.begin(), stamp.end(), '\0'), stamp.end());
  const Text base = report_folder + u"\\KolvarCheck-qualify-" + FromUtf8(report.facts[1].second) +
                    u"-" + FromUtf8(stamp);
  const bool written =
      WriteBytes(base + u".txt", text) && WriteBytes(base + u".json", ReportJson(report));
  PrintLine(written ? u"Report: " + base + u".txt and .json\r\n"
                    : u"The report could not be written to " + report_folder + u"\r\n");
  Print(FromUtf8(text));  // its last line the counts
  return CountOf(report).failed == 0 && written ? 0 : 1;
}

}  // namespace kolvar::check
