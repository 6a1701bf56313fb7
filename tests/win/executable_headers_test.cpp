// A built Kolvar.exe's headers and imports as the loader reads them: a GUI
// program of the expected architecture and size that imports only what the
// first system of that architecture has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/kolvar_path.h"
#include "tests/win/pe_image.h"

namespace kolvar::test {
namespace {

// The architecture CTest says the program is built for: "x86" or "x64".
std::wstring ExpectedArch() {
  const std::wstring arch = Environment(L"KOLVAR_EXPECT_ARCH");
  return arch.empty() ? (sizeof(void*) == 8 ? L"x64" : L"x86") : arch;
}

// The first system version each architecture has, which the header names.
constexpr SystemVersion kWindows2000{5, 0};
constexpr SystemVersion kFirst64BitWindows{5, 2};  // Windows Server 2003 x64, XP x64

SystemVersion ExpectedSystemVersion() {
  return ExpectedArch() == L"x64" ? kFirst64BitWindows : kWindows2000;
}

TEST(ExecutableFile, IsAGuiProgramForTheFirstSystemOfItsArchitecture) {
  const PeImage pe(ReadFileBytes(KolvarPath()));
  const bool x64 = ExpectedArch() == L"x64";
  EXPECT_EQ(pe.file.Machine, x64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(pe.magic, x64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_TRUE(pe.file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
  EXPECT_FALSE(pe.file.Characteristics & IMAGE_FILE_DLL);
  EXPECT_EQ(pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(pe.subsystem_version.major, ExpectedSystemVersion().major);
  EXPECT_EQ(pe.subsystem_version.minor, ExpectedSystemVersion().minor);
  EXPECT_LE(pe.bytes.size(), 256u * 1024u);
}

// The header flags a binary review looks for, each with the linker option
// that sets it (cmake/targets.cmake) and the architectures it means
// something on. What this toolchain cannot give is in docs/building.md.
struct HardeningFlag {
  WORD flag;
  const char* what;
  bool x86;
  bool x64;
};
constexpr HardeningFlag kHardeningFlags[] = {
    {IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "ASLR (--dynamicbase)", true, true},
    {IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "DEP (--nxcompat)", true, true},
    {IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, "high-entropy ASLR (--high-entropy-va)", false,
     true},
    {IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, "Terminal Server aware (--tsaware)", true,
     true},
    // 32-bit SE handlers are checked against the image's SafeSEH table,
    // which GNU ld cannot write; the image registers none, and says so.
    {IMAGE_DLLCHARACTERISTICS_NO_SEH, "no SE handler in the image (--no-seh)", true, false},
};

TEST(ExecutableFile, CarriesTheHardeningABinaryReviewChecks) {
  const PeImage pe(ReadFileBytes(KolvarPath()));
  const bool x64 = ExpectedArch() == L"x64";
  for (const auto& row : kHardeningFlags) {
    if (x64 ? row.x64 : row.x86) {
      EXPECT_TRUE(pe.dll_characteristics & row.flag) << "not marked: " << row.what;
    }
  }
  // ASLR moves the image only if it can be relocated.
  EXPECT_FALSE(pe.file.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
  EXPECT_GT(pe.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u) << "no relocation table";
  for (const auto& section : pe.sections) {
    const DWORD c = section.Characteristics;
    EXPECT_FALSE((c & IMAGE_SCN_MEM_WRITE) && (c & IMAGE_SCN_MEM_EXECUTE))
        << PeImage::SectionName(section) << " is both writable and executable";
    EXPECT_FALSE((c & IMAGE_SCN_MEM_WRITE) && (c & IMAGE_SCN_MEM_SHARED))
        << PeImage::SectionName(section) << " is writable and shared between processes";
  }
}

// NO_SEH holds only while no code of the image links an SE handler into the
// thread's chain, which 32-bit code does by storing to fs:[0]; Windows
// would end the process on the first exception sent to such a handler.
// Each store the instruction set has for it, as its bytes: the fs prefix,
// the opcode, the ModR/M byte for a bare 32-bit address (none for the
// accumulator's own form), then address 0.
std::vector<Bytes> HandlerChainStores() {
  std::vector<Bytes> stores = {{0x64, 0xA3, 0, 0, 0, 0}, {0x64, 0x8F, 0x05, 0, 0, 0, 0}};
  for (unsigned char reg = 0; reg < 8; ++reg) {
    stores.push_back({0x64, 0x89, static_cast<unsigned char>(0x05 | reg << 3), 0, 0, 0, 0});
  }
  return stores;
}

TEST(ExecutableFile, The32BitImageLinksNoSeHandler) {
  if (ExpectedArch() != L"x86") GTEST_SKIP() << "64-bit handlers are found through tables";
  const PeImage pe(ReadFileBytes(KolvarPath()));
  for (const auto& section : pe.sections) {
    if (!(section.Characteristics & IMAGE_SCN_CNT_CODE)) continue;
    ASSERT_LE(section.PointerToRawData + section.SizeOfRawData, pe.bytes.size());
    const auto begin = pe.bytes.begin() + static_cast<std::ptrdiff_t>(section.PointerToRawData);
    const auto end = begin + static_cast<std::ptrdiff_t>(section.SizeOfRawData);
    for (const auto& store : HandlerChainStores()) {
      EXPECT_EQ(std::search(begin, end, store.begin(), store.end()), end)
          << PeImage::SectionName(section) << " stores to fs:[0], yet the image is marked NO_SEH";
    }
  }
}

// The most each shipped program may weigh, a little above what it weighs
// built by the heavier of the two toolchains (Debian 12's GCC 12: x86 213.5
// KiB, x64 154.5 KiB; Debian 13's GCC 14 adds about 3 KiB): a change that links in
// another large piece of the C++ library (a std::wstring once brought 24 KB)
// fails here instead of going unnoticed.
struct SizeLimit {
  const wchar_t* arch;
  size_t bytes;
};
constexpr SizeLimit kShippedSizeLimits[] = {
    {L"x86", 222 * 1024},
    {L"x64", 163 * 1024},
};

TEST(ExecutableFile, ShippedProgramStaysWithinItsSizeLimit) {
  if (Environment(L"KOLVAR_SHIPPED") != L"1") {
    GTEST_SKIP() << "only the shipped programs are held to a size limit";
  }
  const auto* limit = std::find_if(std::begin(kShippedSizeLimits), std::end(kShippedSizeLimits),
                                   [](const SizeLimit& l) { return ExpectedArch() == l.arch; });
  ASSERT_NE(limit, std::end(kShippedSizeLimits));
  EXPECT_LE(ReadFileBytes(KolvarPath()).size(), limit->bytes)
      << "the shipped program grew past its limit: find what it links in, or raise the limit";
}

TEST(ExecutableFile, ImportsOnlyFromSystemDlls) {
  const std::set<std::string> system = {"kernel32.dll", "user32.dll",   "gdi32.dll",
                                        "ole32.dll",    "advapi32.dll", "msvcrt.dll"};
  for (const auto& import : PeImage(ReadFileBytes(KolvarPath())).Imports()) {
    EXPECT_TRUE(system.count(import.substr(0, import.find('!')))) << import;
  }
}

// Every function a shipped program may import, with the first system that
// has it as Microsoft's documentation gives it (functions documented since
// Windows NT or 2000 count as 2000). A function that only later systems have
// must be looked up at run time instead (as the final path of an opened file
// is), so a new import fails here and names itself.
struct AllowedImport {
  const char* function;  // "dll!name", dll in lower case
  SystemVersion first;
};
const AllowedImport kAllowedImports[] = {
    // The event-log policy read and its event written.
    {"advapi32.dll!DeregisterEventSource", kWindows2000},
    {"advapi32.dll!GetTokenInformation", kWindows2000},
    {"advapi32.dll!OpenProcessToken", kWindows2000},
    {"advapi32.dll!RegCloseKey", kWindows2000},
    {"advapi32.dll!RegOpenKeyExW", kWindows2000},
    {"advapi32.dll!RegQueryValueExW", kWindows2000},
    {"advapi32.dll!RegisterEventSourceW", kWindows2000},
    {"advapi32.dll!ReportEventW", kWindows2000},
    {"gdi32.dll!CreateFontIndirectW", kWindows2000},
    {"gdi32.dll!DeleteObject", kWindows2000},
    {"gdi32.dll!GetTextMetricsW", kWindows2000},
    {"gdi32.dll!SelectObject", kWindows2000},
    {"kernel32.dll!CloseHandle", kWindows2000},
    {"kernel32.dll!CreateFileW", kWindows2000},
    {"kernel32.dll!CreateSemaphoreW", kWindows2000},
    {"kernel32.dll!DeleteCriticalSection", kWindows2000},
    {"kernel32.dll!DeleteFileW", kWindows2000},
    {"kernel32.dll!EnterCriticalSection", kWindows2000},
    {"kernel32.dll!ExitProcess", kWindows2000},
    {"kernel32.dll!FindClose", kWindows2000},
    {"kernel32.dll!FindFirstFileW", kWindows2000},
    {"kernel32.dll!FindResourceA", kWindows2000},
    {"kernel32.dll!FormatMessageA", kWindows2000},
    {"kernel32.dll!FreeLibrary", kWindows2000},
    {"kernel32.dll!GetCommandLineW", kWindows2000},
    {"kernel32.dll!GetCurrentProcess", kWindows2000},
    {"kernel32.dll!GetCurrentThreadId", kWindows2000},
    {"kernel32.dll!GetFileAttributesW", kWindows2000},
    {"kernel32.dll!GetLastError", kWindows2000},
    {"kernel32.dll!GetModuleFileNameW", kWindows2000},
    {"kernel32.dll!GetModuleHandleA", kWindows2000},
    {"kernel32.dll!GetModuleHandleW", kWindows2000},
    {"kernel32.dll!GetProcAddress", kWindows2000},
    {"kernel32.dll!GetStartupInfoW", kWindows2000},
    {"kernel32.dll!GetVersion", kWindows2000},
    {"kernel32.dll!GetVolumeInformationW", kWindows2000},
    {"kernel32.dll!InitializeCriticalSection", kWindows2000},
    {"kernel32.dll!LeaveCriticalSection", kWindows2000},
    {"kernel32.dll!LoadLibraryA", kWindows2000},
    {"kernel32.dll!LoadLibraryW", kWindows2000},
    {"kernel32.dll!LoadResource", kWindows2000},
    {"kernel32.dll!LocalFree", kWindows2000},
    {"kernel32.dll!LockResource", kWindows2000},
    {"kernel32.dll!MulDiv", kWindows2000},
    {"kernel32.dll!OutputDebugStringW", kWindows2000},
    {"kernel32.dll!QueryDosDeviceW", kWindows2000},
    {"kernel32.dll!RaiseException", kWindows2000},
    {"kernel32.dll!ReleaseSemaphore", kWindows2000},
    {"kernel32.dll!SetFileAttributesW", kWindows2000},
    {"kernel32.dll!SetLastError", kWindows2000},
    {"kernel32.dll!SetUnhandledExceptionFilter", kWindows2000},
    {"kernel32.dll!SizeofResource", kWindows2000},
    {"kernel32.dll!Sleep", kWindows2000},
    {"kernel32.dll!TerminateProcess", kWindows2000},
    {"kernel32.dll!TlsAlloc", kWindows2000},
    {"kernel32.dll!TryEnterCriticalSection", kWindows2000},
    {"kernel32.dll!TlsFree", kWindows2000},
    {"kernel32.dll!TlsGetValue", kWindows2000},
    {"kernel32.dll!TlsSetValue", kWindows2000},
    {"kernel32.dll!VirtualProtect", kWindows2000},
    {"kernel32.dll!VirtualQuery", kWindows2000},
    {"kernel32.dll!WaitForSingleObject", kWindows2000},
    // Every 64-bit Windows has it; 32-bit, only from Server 2003 on: the
    // 32-bit program gives the C++ runtime its own (shell/runtime_imports.cpp).
    {"kernel32.dll!GetThreadId", kFirst64BitWindows},
    // Table-based unwinding, which only 64-bit Windows has.
    {"kernel32.dll!RtlCaptureContext", kFirst64BitWindows},
    {"kernel32.dll!RtlLookupFunctionEntry", kFirst64BitWindows},
    {"kernel32.dll!RtlUnwindEx", kFirst64BitWindows},
    {"kernel32.dll!RtlVirtualUnwind", kFirst64BitWindows},
    {"kernel32.dll!__C_specific_handler", kFirst64BitWindows},
    // The C runtime every version of Windows ships.
    {"msvcrt.dll!__iob_func", kWindows2000},
    {"msvcrt.dll!__p__commode", kWindows2000},
    {"msvcrt.dll!__p__fmode", kWindows2000},
    {"msvcrt.dll!__p__wcmdln", kWindows2000},
    {"msvcrt.dll!__set_app_type", kWindows2000},
    {"msvcrt.dll!__setusermatherr", kWindows2000},
    {"msvcrt.dll!__wgetmainargs", kWindows2000},
    {"msvcrt.dll!__winitenv", kWindows2000},
    {"msvcrt.dll!_amsg_exit", kWindows2000},
    {"msvcrt.dll!_cexit", kWindows2000},
    {"msvcrt.dll!_close", kWindows2000},
    {"msvcrt.dll!_commode", kWindows2000},
    {"msvcrt.dll!_errno", kWindows2000},
    {"msvcrt.dll!_fmode", kWindows2000},
    {"msvcrt.dll!_initterm", kWindows2000},
    {"msvcrt.dll!_iob", kWindows2000},
    {"msvcrt.dll!_onexit", kWindows2000},
    {"msvcrt.dll!_read", kWindows2000},
    {"msvcrt.dll!_wcmdln", kWindows2000},
    {"msvcrt.dll!abort", kWindows2000},
    {"msvcrt.dll!calloc", kWindows2000},
    {"msvcrt.dll!exit", kWindows2000},
    {"msvcrt.dll!fprintf", kWindows2000},
    {"msvcrt.dll!free", kWindows2000},
    {"msvcrt.dll!getenv", kWindows2000},
    {"msvcrt.dll!fwrite", kWindows2000},
    {"msvcrt.dll!malloc", kWindows2000},
    {"msvcrt.dll!memchr", kWindows2000},
    {"msvcrt.dll!memcmp", kWindows2000},
    {"msvcrt.dll!memcpy", kWindows2000},
    {"msvcrt.dll!memmove", kWindows2000},
    {"msvcrt.dll!memset", kWindows2000},
    {"msvcrt.dll!realloc", kWindows2000},
    {"msvcrt.dll!signal", kWindows2000},
    {"msvcrt.dll!strchr", kWindows2000},
    {"msvcrt.dll!strcmp", kWindows2000},
    {"msvcrt.dll!strerror", kWindows2000},
    {"msvcrt.dll!strlen", kWindows2000},
    {"msvcrt.dll!strncmp", kWindows2000},
    {"msvcrt.dll!strtoul", kWindows2000},
    {"msvcrt.dll!toupper", kWindows2000},
    {"msvcrt.dll!vfprintf", kWindows2000},
    {"msvcrt.dll!wcslen", kWindows2000},
    {"ole32.dll!CoInitializeEx", kWindows2000},
    {"ole32.dll!CoUninitialize", kWindows2000},
    {"ole32.dll!OleInitialize", kWindows2000},
    {"ole32.dll!OleUninitialize", kWindows2000},
    {"user32.dll!AdjustWindowRectEx", kWindows2000},
    {"user32.dll!CreateIconFromResourceEx", kWindows2000},
    {"user32.dll!CreateWindowExW", kWindows2000},
    {"user32.dll!DefWindowProcW", kWindows2000},
    {"user32.dll!DestroyIcon", kWindows2000},
    {"user32.dll!DestroyWindow", kWindows2000},
    {"user32.dll!DispatchMessageW", kWindows2000},
    {"user32.dll!GetClassInfoExW", kWindows2000},
    {"user32.dll!GetDC", kWindows2000},
    {"user32.dll!GetMessageW", kWindows2000},
    {"user32.dll!GetSysColor", kWindows2000},
    {"user32.dll!GetWindowLongW", kWindows2000},
    {"user32.dll!IsWindowVisible", kWindows2000},
    {"user32.dll!LoadCursorW", kWindows2000},
    {"user32.dll!LoadIconW", kWindows2000},
    {"user32.dll!MessageBoxW", kWindows2000},
    {"user32.dll!PostQuitMessage", kWindows2000},
    {"user32.dll!RegisterClassExW", kWindows2000},
    {"user32.dll!ReleaseDC", kWindows2000},
    {"user32.dll!SendMessageW", kWindows2000},
    {"user32.dll!SetWindowLongW", kWindows2000},
    {"user32.dll!SetWindowPos", kWindows2000},
    {"user32.dll!SetWindowTextW", kWindows2000},
    {"user32.dll!ShowWindow", kWindows2000},
    {"user32.dll!TranslateMessage", kWindows2000},
    // 64-bit user32 exports these; 32-bit headers map them to the Long forms.
    {"user32.dll!GetWindowLongPtrW", kFirst64BitWindows},
    {"user32.dll!SetWindowLongPtrW", kFirst64BitWindows},
};

TEST(ExecutableFile, ImportsOnlyFunctionsItsSystemVersionHas) {
  if (Environment(L"KOLVAR_SHIPPED") != L"1") {
    GTEST_SKIP() << "only the shipped programs (win32-thread runtime) are held to the import "
                    "table; this one was built with the posix-thread runtime for its tests";
  }
  const PeImage pe(ReadFileBytes(KolvarPath()));
  const auto imports = pe.Imports();
  EXPECT_FALSE(imports.empty());
  for (const auto& import : imports) {
    const auto* row = std::find_if(std::begin(kAllowedImports), std::end(kAllowedImports),
                                   [&](const AllowedImport& a) { return import == a.function; });
    if (row == std::end(kAllowedImports)) {
      ADD_FAILURE() << "new import " << import << ": add it to the table with the first "
                    << "system that has it, or look it up at run time";
    } else {
      EXPECT_TRUE(row->first <= ExpectedSystemVersion())
          << import << " needs Windows " << row->first.major << "." << row->first.minor;
    }
  }
  // Delay-loaded DLLs would dodge the table.
  EXPECT_EQ(pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
}

}  // namespace
}  // namespace kolvar::test
