// KolvarCheck.exe's file as the loader reads it: a console program of the
// expected architecture that imports only what Windows 7 SP1 has, each
// import found on the system it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/win/allowed_imports.h"
#include "tests/win/pe_image.h"

namespace kolvar::test {
namespace {

constexpr SystemVersion kWindows7{6, 1};
constexpr SystemVersion kWindowsXp{5, 1};
constexpr SystemVersion kWindowsVista{6, 0};

// What KolvarCheck imports beyond Kolvar.exe's table, with the first system
// that has it as Microsoft's documentation gives it (NT or 2000 counts as
// 2000). The check below that each import is found on the running system
// holds the table to a Windows 7 machine where it runs on one.
// clang-format off
const AllowedImport kCheckImports[] = {
    {"advapi32.dll!AllocateAndInitializeSid", kWindowsXp},
    {"advapi32.dll!CheckTokenMembership", kWindowsXp},
    {"advapi32.dll!CloseEventLog", kWindows2000},
    {"advapi32.dll!FreeSid", kWindowsXp},
    {"advapi32.dll!GetNumberOfEventLogRecords", kWindows2000},
    {"advapi32.dll!GetOldestEventLogRecord", kWindows2000},
    {"advapi32.dll!GetUserNameW", kWindows2000},
    {"advapi32.dll!OpenEventLogW", kWindows2000},
    {"advapi32.dll!ReadEventLogW", kWindows2000},
    {"advapi32.dll!RegCreateKeyExW", kWindows2000},
    {"advapi32.dll!RegDeleteKeyExW", kWindowsVista},  // XP x64
    {"advapi32.dll!RegDeleteValueW", kWindows2000},
    {"advapi32.dll!RegEnumKeyExW", kWindows2000},
    {"advapi32.dll!RegSetValueExW", kWindows2000},
    {"kernel32.dll!CancelSynchronousIo", kWindowsVista},
    {"kernel32.dll!ContinueDebugEvent", kWindows2000},
    {"kernel32.dll!CopyFileW", kWindows2000},
    {"kernel32.dll!CreateDirectoryW", kWindows2000},
    {"kernel32.dll!CreateEventW", kWindowsXp},
    {"kernel32.dll!CreatePipe", kWindows2000},
    {"kernel32.dll!CreateProcessW", kWindows2000},
    {"kernel32.dll!CreateThread", kWindows2000},
    {"kernel32.dll!DebugActiveProcessStop", kWindowsXp},
    {"kernel32.dll!DeviceIoControl", kWindowsXp},  // FSCTL_SET_REPARSE_POINT's page: XP
    {"kernel32.dll!ExpandEnvironmentStringsW", kWindows2000},
    {"kernel32.dll!FindNextFileW", kWindows2000},
    {"kernel32.dll!FormatMessageW", kWindows2000},
    {"kernel32.dll!GetComputerNameW", kWindows2000},
    {"kernel32.dll!GetConsoleMode", kWindows2000},
    {"kernel32.dll!GetCurrentProcessId", kWindows2000},
    {"kernel32.dll!GetDriveTypeW", kWindows2000},
    {"kernel32.dll!GetEnvironmentVariableW", kWindows2000},
    {"kernel32.dll!GetExitCodeProcess", kWindows2000},
    {"kernel32.dll!GetFullPathNameW", kWindows2000},
    {"kernel32.dll!GetLogicalDrives", kWindowsXp},
    {"kernel32.dll!GetNativeSystemInfo", kWindowsXp},
    {"kernel32.dll!GetProcessHeap", kWindowsXp},
    {"kernel32.dll!GetStdHandle", kWindows2000},
    {"kernel32.dll!GetSystemDirectoryW", kWindows2000},
    {"kernel32.dll!GetSystemTime", kWindows2000},
    {"kernel32.dll!GetSystemTimeAsFileTime", kWindows2000},  // Debian 13's C++ runtime
    {"kernel32.dll!GetTempPathW", kWindows2000},
    {"kernel32.dll!GetTickCount", kWindows2000},
    {"kernel32.dll!GetWindowsDirectoryW", kWindows2000},
    {"kernel32.dll!HeapFree", kWindowsXp},
    {"kernel32.dll!InitializeConditionVariable", kWindowsVista},  // Debian 13's C++ runtime
    {"kernel32.dll!IsWow64Process", kWindowsXp},  // XP SP2
    {"kernel32.dll!LoadLibraryExW", kWindows2000},
    {"kernel32.dll!MultiByteToWideChar", kWindows2000},
    {"kernel32.dll!QueryFullProcessImageNameW", kWindowsVista},
    {"kernel32.dll!ReadFile", kWindows2000},
    {"kernel32.dll!ReadProcessMemory", kWindows2000},
    {"kernel32.dll!RemoveDirectoryW", kWindows2000},
    {"kernel32.dll!SetEvent", kWindowsXp},
    {"kernel32.dll!SetHandleInformation", kWindows2000},
    {"kernel32.dll!SleepConditionVariableCS", kWindowsVista},  // the same
    {"kernel32.dll!WaitForDebugEvent", kWindows2000},
    {"kernel32.dll!WakeAllConditionVariable", kWindowsVista},  // the same
    {"kernel32.dll!WakeConditionVariable", kWindowsVista},  // the same
    {"kernel32.dll!WideCharToMultiByte", kWindows2000},
    {"kernel32.dll!WriteConsoleW", kWindows2000},
    {"kernel32.dll!WriteFile", kWindows2000},
    {"msi.dll!MsiCloseHandle", kWindows2000},
    {"msi.dll!MsiDatabaseCommit", kWindows2000},
    {"msi.dll!MsiDatabaseOpenViewW", kWindows2000},
    {"msi.dll!MsiEnumRelatedProductsW", kWindows2000},
    {"msi.dll!MsiGetSummaryInformationW", kWindows2000},
    {"msi.dll!MsiOpenDatabaseW", kWindows2000},
    {"msi.dll!MsiRecordGetStringW", kWindows2000},
    {"msi.dll!MsiSummaryInfoGetPropertyW", kWindows2000},
    {"msi.dll!MsiSummaryInfoPersist", kWindows2000},
    {"msi.dll!MsiSummaryInfoSetPropertyW", kWindows2000},
    {"msi.dll!MsiViewClose", kWindows2000},
    {"msi.dll!MsiViewExecute", kWindows2000},
    {"msi.dll!MsiViewFetch", kWindows2000},
    {"ole32.dll!CoCreateGuid", kWindows2000},
    {"ole32.dll!StringFromGUID2", kWindows2000},
    {"user32.dll!CharUpperBuffW", kWindows2000},
    {"user32.dll!EnumWindows", kWindows2000},
    {"user32.dll!GetAncestor", kWindows2000},
    {"user32.dll!GetClassNameW", kWindows2000},
    {"user32.dll!GetDesktopWindow", kWindows2000},
    {"user32.dll!GetWindowTextW", kWindows2000},
    {"user32.dll!GetWindowThreadProcessId", kWindows2000},
    {"user32.dll!IsWindow", kWindows2000},
    {"user32.dll!MsgWaitForMultipleObjects", kWindows2000},
    {"user32.dll!PeekMessageW", kWindows2000},
    {"user32.dll!SetWinEventHook", kWindows2000},
    {"user32.dll!UnhookWinEvent", kWindows2000},
    {"version.dll!GetFileVersionInfoSizeW", kWindows2000},
    {"version.dll!GetFileVersionInfoW", kWindows2000},
    {"version.dll!VerQueryValueW", kWindows2000},
    {"wintrust.dll!WinVerifyTrust", kWindows2000},
};
// clang-format on

const AllowedImport* Row(const std::string& import) {
  const auto matches = [&](const AllowedImport& row) { return import == row.function; };
  const auto* own = std::find_if(std::begin(kCheckImports), std::end(kCheckImports), matches);
  if (own != std::end(kCheckImports)) return own;
  const auto* shared =
      std::find_if(std::begin(kAllowedImports), std::end(kAllowedImports), matches);
  return shared != std::end(kAllowedImports) ? shared : nullptr;
}

TEST(CheckExecutableFile, IsAConsoleProgramForWindows7OfItsArchitecture) {
  const PeImage pe(ReadFileBytes(KolvarCheckPath()));
  EXPECT_EQ(pe.Is64Bit(), sizeof(void*) == 8);
  EXPECT_EQ(pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
  EXPECT_EQ(pe.subsystem_version.major, kWindows7.major);
  EXPECT_EQ(pe.subsystem_version.minor, kWindows7.minor);
}

TEST(CheckExecutableFile, ImportsOnlyWhatWindows7Sp1Has) {
  if (Environment(L"KOLVAR_SHIPPED") != L"1") {
    GTEST_SKIP() << "only the shipped programs (win32-thread runtime) are held to the import "
                    "table; this one was built with the posix-thread runtime for its tests";
  }
  const PeImage pe(ReadFileBytes(KolvarCheckPath()));
  const auto imports = pe.Imports();
  EXPECT_FALSE(imports.empty());
  for (const auto& import : imports) {
    const AllowedImport* row = Row(import);
    if (row == nullptr) {
      ADD_FAILURE() << "new import " << import << ": add it to KolvarCheck's table with the "
                    << "first system that has it, or look it up at run time";
    } else {
      EXPECT_TRUE(row->first <= kWindows7)
          << import << " needs Windows " << row->first.major << "." << row->first.minor;
    }
    // Found here too: on a Windows 7 machine this holds the table to it.
    const std::string dll = import.substr(0, import.find('!'));
    const std::string name = import.substr(import.find('!') + 1);
    const HMODULE module = ::LoadLibraryA(dll.c_str());
    EXPECT_NE(module, nullptr) << dll;
    if (module != nullptr && name[0] != '#') {
      EXPECT_NE(::GetProcAddress(module, name.c_str()), nullptr) << import << " is not here";
    }
  }
  EXPECT_EQ(pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
}

}  // namespace
}  // namespace kolvar::test
