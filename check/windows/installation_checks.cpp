/*
 * Establishes which Kolvar.exe is under test and checks that it is the release's program, fits
 * this Windows and has its events registered. FindProgram chooses the program, and
 * InstallationChecks takes that choice through the checks in order, stopping after the first when
 * there is no file. The file is read once, and its bytes serve both the hash and the architecture
 * check. The hash check also records its hashes in the caller's Installation. InstalledProgram and
 * KolvarProducts ask Windows Installer for products by the upgrade code.
 */
#include "check/windows/installation_checks.h"

#include "check/explain.h"
#include "check/sha256.h"
#include "check/windows/console.h"
#include "check/windows/machine.h"
#include "removal/event_log_policy.h"
#include "removal/windows/event_log.h"
#include "win32/windows_api.h"

// After <windows.h>, which they need: the installer's, and Authenticode's.
#include <msi.h>
#include <softpub.h>
#include <wintrust.h>

namespace kolvar::check {

using Text = std::u16string;

// The release's version and its MSIs' upgrade code, as the build gives them.
const char kReleaseVersion[] = KOLVAR_VERSION;
// The EventMessageFile value under this key serves twice: events are rendered through the file it
// names, and InstalledProgram takes it as the installed program's path.
const wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Kolvar";

namespace {

// The empty wide literal joins with the macro's literal and makes the whole wide, so the macro
// must be a plain string literal. Windows Installer takes the code only as a GUID in braces.
constexpr wchar_t kUpgradeCode[] = L"" KOLVAR_UPGRADE_CODE;
constexpr const char* kVersion = kReleaseVersion;

std::string U8(const Text& text) { return ToUtf8(text); }

// The machine field of a PE file, or 0 for bytes that are no PE file, which ArchOf then turns into
// nullptr.
WORD MachineOf(const std::vector<unsigned char>& bytes) {
  // 0x40 bytes is the whole DOS header, whose last four bytes, read below, give the offset of the
  // PE header.
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  std::size_t header = 0;
  // The offset is little-endian, so it is put together from its highest byte down: 00 01 00 00 at
  // 0x3C gives 0x100.
  for (std::size_t i = 0x3F; i >= 0x3C; --i) header = header << 8 | bytes[i];
  // Six bytes are needed at the offset: four of signature and two of machine field.
  if (header + 6 > bytes.size() || bytes[header] != 'P' || bytes[header + 1] != 'E') return 0;
  // Low byte first again: 64 86 in the file is 0x8664, the x64 machine.
  return static_cast<WORD>(bytes[header + 4] | bytes[header + 5] << 8);
}

const char* ArchOf(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
    default:
      // Callers must test for this before they build a string from it.
      return nullptr;
  }
}

Text OwnFolder() { return FolderOf(win32::OwnProgramPath()); }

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
  // A program of unknown architecture is looked up as "?/Kolvar.exe", so a SHA256SUMS without such
  // a line fails the check.
  const std::string entry = std::string(arch ? arch : "?") + "/Kolvar.exe";
  Check check{"IQ-02",
              "The program is the release's, byte for byte.",
              "SHA-256 of the program, against the line for " + entry +
                  " in the kit's SHA256SUMS (beside KolvarCheck.exe or in the folder above).",
              "The two hashes are the same.",
              "",
              Verdict::kFailed};
  // Recorded before any comparison, so that the report has the program's hash even when no
  // SHA256SUMS is found.
  installation.program_sha256 = Sha256Hex(bytes);
  // The folder of KolvarCheck.exe comes first, then its parent. The first SHA256SUMS that can be
  // read decides, even when it has no line for this program.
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
  // Keeps the verification to what is cached on this machine, so that it does not go to the
  // network to fetch anything.
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no user to ask.
  const LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves its state open in `data`. It must be closed by this second call
  // whatever the result was, or it leaks.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (result == 0) {
    check.actual = "signed, and the signature is trusted";
    check.verdict = Verdict::kPassed;
  } else if (static_cast<DWORD>(result) == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
             static_cast<DWORD>(result) == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
             static_cast<DWORD>(result) == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)) {
    // These three codes mean that no signature was found or that the file's form is not one that
    // can hold it. Other errors, such as a changed file under a signature, go to the branch below
    // and stay failed.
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
  // A file without a version block gives the size 0 and so an empty vector, which the condition
  // below tests before it uses the data.
  std::vector<unsigned char> info(::GetFileVersionInfoSizeW(win32::Wide(program.path), &ignored));
  // Will point into `info`, so it is good only as long as that vector lives unchanged.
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
  // Each 32-bit half holds two numbers: 0x00010002 and 0x00030004 read as 1.2.3.4. All four are
  // written and compared as text, so kVersion needs four parts as well to match.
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
  // Must come first, since the next branch makes a string of `arch`. It also catches a file that
  // could not be read, whose bytes are empty.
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
      // For the MSI's own program a missing registration stays a failure, as its installation
      // should have made it.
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
  // Passes from the start, because no policy level is wrong here: the check only puts on record
  // which one was in force.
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
}  // namespace

std::optional<Text> InstalledProgram() {
  // A product code is 38 characters with its braces, and one more for the closing NUL.
  wchar_t product[39] = {};
  // Index 0 asks for the first related product only, as one is enough to know that the MSI was
  // here. Without the registry value the answer is still nothing, as if none were installed.
  if (::MsiEnumRelatedProductsW(kUpgradeCode, 0, 0, product) != ERROR_SUCCESS) return std::nullopt;
  // The MSI registers the event source with the installed program as its message file.
  return RegistryString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile");
}

std::vector<Text> KolvarProducts() {
  std::vector<Text> products;
  wchar_t product[39] = {};
  // The index must go up by one from 0 with each call. The first result other than success,
  // normally the end of the list, ends the loop.
  for (DWORD i = 0; ::MsiEnumRelatedProductsW(kUpgradeCode, 0, i, product) == ERROR_SUCCESS; ++i) {
    products.push_back(win32::FromWide(product));
  }
  return products;
}

ProgramUnderTest FindProgram(const Text& given) {
  // A given path wins over an installed program and counts as not installed, even if it names the
  // MSI's own file. EventSource then skips a missing registration instead of failing it.
  if (!given.empty()) return {FullPath(given), "given with --program", false};
  if (const auto installed = InstalledProgram()) {
    return {*installed,
            "installed by the MSI (upgrade code " + U8(win32::FromWide(kUpgradeCode)) +
                "; its path from the event source's message file)",
            true};
  }
  // Only a guess at the path: whether a file is there is for ProgramFound to say.
  return {OwnFolder() + u"\\Kolvar.exe", "beside KolvarCheck.exe (no Kolvar MSI is installed)",
          false};
}

std::vector<Check> InstallationChecks(const ProgramUnderTest& program, Installation& installation) {
  std::vector<Check> checks{ProgramFound(program)};
  // The later checks all look into the file or speak about it, so without one the list ends with
  // IQ-01 alone.
  if (checks.back().verdict != Verdict::kPassed) return checks;
  // A file that is there but cannot be read becomes empty bytes and not an early return:
  // Architecture then fails it, and the remaining checks still report.
  const std::vector<unsigned char> bytes =
      ReadBytes(program.path).value_or(std::vector<unsigned char>{});
  checks.push_back(HashMatchesKit(program, bytes, installation));
  checks.push_back(Signature(program));
  checks.push_back(VersionBlock(program));
  checks.push_back(Architecture(bytes));
  checks.push_back(EventSource(program));
  checks.push_back(Policy());
  return checks;
}

}  // namespace kolvar::check
