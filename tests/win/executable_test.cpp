// Checks a built Kolvar.exe as Windows sees it: a GUI program of the expected
// architecture that imports only what its system version has, with the manifest, icon and version block the build
// puts in, read back through the same APIs Explorer and the loader use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/form_stream.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "win32/unique_handle.h"

namespace kolvar {
namespace {

using Bytes = std::vector<unsigned char>;

using test::KolvarPath;

// Wine maps the Unix root to drive Z:.
std::wstring SourcePath(const std::wstring& relative) {
  return std::wstring(L"Z:" KOLVAR_SOURCE_DIR "/") + relative;
}

Bytes ReadAll(const std::wstring& path) {
  win32::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot open " + test::Narrow(path));
  LARGE_INTEGER size{};
  ::GetFileSizeEx(file.get(), &size);
  Bytes bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty() &&
      !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    throw std::runtime_error("cannot read " + test::Narrow(path));
  }
  bytes.resize(read);
  return bytes;
}

// A little-endian record at `offset`; a truncated file fails the test instead
// of reading past the end.
template <typename T>
T Read(const Bytes& bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    throw std::out_of_range("record past the end of the data");
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// --- The program under test ------------------------------------------------

// The architecture CTest says the program is built for: "x86" or "x64".
std::wstring ExpectedArch() {
  const std::wstring arch = test::Environment(L"KOLVAR_EXPECT_ARCH");
  return arch.empty() ? (sizeof(void*) == 8 ? L"x64" : L"x86") : arch;
}

// The first system version each architecture has, which the header names.
struct SystemVersion {
  WORD major = 0;
  WORD minor = 0;
  bool operator<=(const SystemVersion& other) const {
    return major < other.major || (major == other.major && minor <= other.minor);
  }
};
constexpr SystemVersion kWindows2000{5, 0};
constexpr SystemVersion kFirst64BitWindows{5, 2};  // Windows Server 2003 x64, XP x64

SystemVersion ExpectedSystemVersion() {
  return ExpectedArch() == L"x64" ? kFirst64BitWindows : kWindows2000;
}

// --- PE headers ------------------------------------------------------------

// The fields of a PE32 or PE32+ file that the checks read.
struct PeFile {
  Bytes bytes;
  IMAGE_FILE_HEADER file{};
  WORD magic = 0;
  WORD subsystem = 0;
  SystemVersion subsystem_version;
  std::vector<IMAGE_DATA_DIRECTORY> directories;
  std::vector<IMAGE_SECTION_HEADER> sections;

  explicit PeFile(Bytes file_bytes) : bytes(std::move(file_bytes)) {
    const auto dos = Read<IMAGE_DOS_HEADER>(bytes, 0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
    if (Read<DWORD>(bytes, dos.e_lfanew) != IMAGE_NT_SIGNATURE) throw std::runtime_error("no PE header");
    const size_t file_at = dos.e_lfanew + sizeof(DWORD);
    file = Read<IMAGE_FILE_HEADER>(bytes, file_at);
    const size_t optional_at = file_at + sizeof(IMAGE_FILE_HEADER);
    magic = Read<WORD>(bytes, optional_at);
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      LoadOptional(Read<IMAGE_OPTIONAL_HEADER64>(bytes, optional_at));
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      LoadOptional(Read<IMAGE_OPTIONAL_HEADER32>(bytes, optional_at));
    } else {
      throw std::runtime_error("unknown optional header");
    }
    const size_t first = optional_at + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
      sections.push_back(Read<IMAGE_SECTION_HEADER>(bytes, first + i * sizeof(IMAGE_SECTION_HEADER)));
    }
  }

  bool Is64Bit() const { return magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC; }

  IMAGE_DATA_DIRECTORY Directory(size_t index) const {
    return index < directories.size() ? directories[index] : IMAGE_DATA_DIRECTORY{};
  }

  size_t FileOffset(DWORD rva) const {
    for (const auto& s : sections) {
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    throw std::out_of_range("address outside every section");
  }

  std::string StringAt(DWORD rva) const {
    std::string text;
    for (size_t at = FileOffset(rva); Read<char>(bytes, at) != '\0'; ++at) text += Read<char>(bytes, at);
    return text;
  }

  // Every imported function as "dll!name" (dll in lower case), or
  // "dll!#ordinal" for one imported by number.
  std::vector<std::string> Imports() const {
    std::vector<std::string> imports;
    const auto directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.VirtualAddress == 0) return imports;
    for (size_t at = FileOffset(directory.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto entry = Read<IMAGE_IMPORT_DESCRIPTOR>(bytes, at);
      if (entry.Name == 0) break;
      const std::string dll = Lower(StringAt(entry.Name));
      const DWORD thunks = entry.OriginalFirstThunk ? entry.OriginalFirstThunk : entry.FirstThunk;
      const size_t thunk_size = Is64Bit() ? 8 : 4;
      for (size_t t = FileOffset(thunks);; t += thunk_size) {
        const ULONGLONG thunk = Is64Bit() ? Read<ULONGLONG>(bytes, t) : Read<DWORD>(bytes, t);
        if (thunk == 0) break;
        const ULONGLONG by_ordinal = Is64Bit() ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
        if (thunk & by_ordinal) {
          imports.push_back(dll + "!#" + std::to_string(thunk & 0xFFFF));
        } else {
          // IMAGE_IMPORT_BY_NAME: a hint, then the name.
          imports.push_back(dll + "!" + StringAt(static_cast<DWORD>(thunk) + sizeof(WORD)));
        }
      }
    }
    return imports;
  }

 private:
  template <typename Optional>
  void LoadOptional(const Optional& optional) {
    subsystem = optional.Subsystem;
    subsystem_version = {optional.MajorSubsystemVersion, optional.MinorSubsystemVersion};
    const size_t count = std::min<size_t>(optional.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
    directories.assign(optional.DataDirectory, optional.DataDirectory + count);
  }
};

TEST(ExecutableFile, IsAGuiProgramForTheFirstSystemOfItsArchitecture) {
  const PeFile pe(ReadAll(KolvarPath()));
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

// The most each shipped program may weigh, a little above what it weighs:
// a change that links in another large piece of the C++ library (a
// std::wstring once brought 24 KB) fails here instead of going unnoticed.
struct SizeLimit {
  const wchar_t* arch;
  size_t bytes;
};
constexpr SizeLimit kShippedSizeLimits[] = {
    {L"x86", 212 * 1024},
    {L"x64", 152 * 1024},
};

TEST(ExecutableFile, ShippedProgramStaysWithinItsSizeLimit) {
  if (test::Environment(L"KOLVAR_SHIPPED") != L"1") {
    GTEST_SKIP() << "only the shipped programs are held to a size; this one was built for its tests";
  }
  const auto* limit = std::find_if(std::begin(kShippedSizeLimits), std::end(kShippedSizeLimits),
                                   [](const SizeLimit& l) { return ExpectedArch() == l.arch; });
  ASSERT_NE(limit, std::end(kShippedSizeLimits));
  EXPECT_LE(ReadAll(KolvarPath()).size(), limit->bytes)
      << "the shipped program grew past its limit: find what it links in, or raise the limit";
}

TEST(ExecutableFile, ImportsOnlyFromSystemDlls) {
  const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll",
                                        "msvcrt.dll"};
  for (const auto& import : PeFile(ReadAll(KolvarPath())).Imports()) {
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
    {"kernel32.dll!LockResource", kWindows2000},
    {"kernel32.dll!MulDiv", kWindows2000},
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
    {"kernel32.dll!TlsFree", kWindows2000},
    {"kernel32.dll!TlsGetValue", kWindows2000},
    {"kernel32.dll!TlsSetValue", kWindows2000},
    {"kernel32.dll!VirtualProtect", kWindows2000},
    {"kernel32.dll!VirtualQuery", kWindows2000},
    {"kernel32.dll!WaitForSingleObject", kWindows2000},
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
    {"msvcrt.dll!fwrite", kWindows2000},
    {"msvcrt.dll!malloc", kWindows2000},
    {"msvcrt.dll!memchr", kWindows2000},
    {"msvcrt.dll!memcmp", kWindows2000},
    {"msvcrt.dll!memcpy", kWindows2000},
    {"msvcrt.dll!memmove", kWindows2000},
    {"msvcrt.dll!memset", kWindows2000},
    {"msvcrt.dll!realloc", kWindows2000},
    {"msvcrt.dll!signal", kWindows2000},
    {"msvcrt.dll!strcmp", kWindows2000},
    {"msvcrt.dll!strlen", kWindows2000},
    {"msvcrt.dll!strncmp", kWindows2000},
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
  if (test::Environment(L"KOLVAR_SHIPPED") != L"1") {
    GTEST_SKIP() << "only the shipped programs (win32-thread runtime) are held to the import "
                    "table; this one was built with the posix-thread runtime for its tests";
  }
  const PeFile pe(ReadAll(KolvarPath()));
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

// --- Resources -------------------------------------------------------------

// The RT_* macros follow UNICODE, which this build does not define.
const wchar_t* const kIconType = MAKEINTRESOURCEW(3);
const wchar_t* const kGroupIconType = MAKEINTRESOURCEW(14);
const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);
const wchar_t* const kRawDataType = MAKEINTRESOURCEW(10);  // RT_RCDATA, the stored form

win32::ScopedModule LoadKolvarAsData() {
  win32::ScopedModule module(::LoadLibraryExW(
      KolvarPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) throw std::runtime_error("LoadLibraryExW failed: " + std::to_string(::GetLastError()));
  return module;
}

Bytes Resource(HMODULE module, const wchar_t* name, const wchar_t* type) {
  HRSRC found = ::FindResourceW(module, name, type);
  if (!found) throw std::runtime_error("resource missing");
  HGLOBAL loaded = ::LoadResource(module, found);
  const auto* data = static_cast<const unsigned char*>(::LockResource(loaded));
  if (!data) throw std::runtime_error("resource not loaded");
  return Bytes(data, data + ::SizeofResource(module, found));
}

BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  reinterpret_cast<std::vector<std::wstring>*>(names)->push_back(
      IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
  return TRUE;
}

// Names as "#id" for numbered resources.
std::vector<std::wstring> ResourceNames(HMODULE module, const wchar_t* type) {
  std::vector<std::wstring> names;
  ::EnumResourceNamesW(module, type, AddName, reinterpret_cast<LONG_PTR>(&names));
  return names;
}

// Element names in document order, namespace prefixes dropped.
std::vector<std::string> ElementNames(const std::string& xml) {
  std::vector<std::string> names;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (at + 1 >= xml.size() || std::strchr("?!/", xml[at + 1])) continue;
    const size_t end = xml.find_first_of(" \t\r\n/>", at + 1);
    std::string name = xml.substr(at + 1, end - at - 1);
    names.push_back(name.substr(name.find(':') + 1));
  }
  return names;
}

TEST(ExecutableResources, ManifestAsksForCommonControls6AndNoElevation) {
  const auto module = LoadKolvarAsData();
  EXPECT_EQ(ResourceNames(module.get(), kManifestType), std::vector<std::wstring>{L"#1"});

  const Bytes data = Resource(module.get(), MAKEINTRESOURCEW(1), kManifestType);
  std::string xml(data.begin(), data.end());
  for (char& c : xml) if (c == '\'') c = '"';

  for (const char* attribute :
       {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
        "level=\"asInvoker\"", "uiAccess=\"false\""}) {
    EXPECT_NE(xml.find(attribute), std::string::npos) << attribute;
  }
  // The dependency and the execution level, and nothing else.
  const std::vector<std::string> expected = {
      "assembly",  "dependency",          "dependentAssembly",      "assemblyIdentity",
      "trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"};
  EXPECT_EQ(ElementNames(xml), expected);
  EXPECT_EQ(Lower(xml).find("compatibility"), std::string::npos);
  EXPECT_EQ(Lower(xml).find("dpiaware"), std::string::npos);  // and dpiAwareness
}

TEST(ExecutableResources, StoredMainFormHoldsItsPropertiesInOrder) {
  const auto module = LoadKolvarAsData();
  const Bytes stream = Resource(module.get(), L"TFORM1", kRawDataType);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "TPF0");
  const form_stream::ReadResult read = form_stream::ReadFormStream(stream.data(), stream.size());
  ASSERT_TRUE(read.form) << read.error;
  EXPECT_EQ(read.form->class_name, "TForm1");
  EXPECT_EQ(read.form->object_name, "Form1");
  EXPECT_TRUE(read.form->children.empty());

  const Bytes icon = ReadAll(SourcePath(L"resources/form.ico"));
  ASSERT_EQ(icon.size(), 2462u);
  using form_stream::Ident;
  const std::vector<form_stream::Property> expected = {
      {"Left", 0},
      {"Top", 0},
      {"Caption", u"Kolvar 1.1"},
      {"ClientHeight", 25},
      {"ClientWidth", 187},
      {"Color", Ident{"clBtnFace"}},
      {"Font.Charset", Ident{"DEFAULT_CHARSET"}},
      {"Font.Color", Ident{"clWindowText"}},
      {"Font.Height", -11},
      {"Font.Name", u"Tahoma"},
      {"Font.Style", form_stream::Set{}},
      {"Icon.Data", form_stream::Binary{std::vector<std::uint8_t>(icon.begin(), icon.end())}},
      {"OldCreateOrder", false},
      {"OnCreate", Ident{"FormCreate"}},
      {"PixelsPerInch", 96},
      {"TextHeight", 13},
  };
  ASSERT_EQ(read.form->properties.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.form->properties[i].name, expected[i].name) << "property " << i;
    EXPECT_TRUE(read.form->properties[i] == expected[i]) << expected[i].name;
  }
}

constexpr size_t kMainIconSize = 48;
constexpr size_t kMainIconImageBytes =
    sizeof(BITMAPINFOHEADER) + kMainIconSize * kMainIconSize * 4 + kMainIconSize * 8;

TEST(ExecutableResources, MainIconIsTheOne48PixelImageFromTheSourceTree) {
  const auto module = LoadKolvarAsData();
  // Group icon directory: three WORDs, then 14-byte entries ending in the RT_ICON id.
  const Bytes group = Resource(module.get(), L"MAINICON", kGroupIconType);
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(Read<WORD>(group, 0), 0);
  EXPECT_EQ(Read<WORD>(group, 2), 1);
  EXPECT_EQ(Read<WORD>(group, 4), 1);
  EXPECT_EQ(group[6], kMainIconSize);
  EXPECT_EQ(group[7], kMainIconSize);
  EXPECT_EQ(Read<WORD>(group, 10), 1);   // planes
  EXPECT_EQ(Read<WORD>(group, 12), 32);  // bits per pixel
  EXPECT_EQ(Read<DWORD>(group, 14), kMainIconImageBytes);

  const Bytes image = Resource(module.get(), MAKEINTRESOURCEW(Read<WORD>(group, 18)), kIconType);
  ASSERT_EQ(image.size(), kMainIconImageBytes);
  const auto header = Read<BITMAPINFOHEADER>(image, 0);
  EXPECT_EQ(header.biWidth, 48);
  EXPECT_EQ(header.biHeight, 96);
  EXPECT_EQ(header.biBitCount, 32);

  const Bytes file = ReadAll(SourcePath(L"resources/kolvar.ico"));
  EXPECT_TRUE(file.size() == 22 + image.size() && std::equal(image.begin(), image.end(), file.begin() + 22))
      << "the embedded icon is not resources/kolvar.ico";
}

// --- Version block ---------------------------------------------------------

Bytes VersionInfo() {
  const std::wstring path = KolvarPath();
  DWORD ignored = 0;
  Bytes info(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
  if (info.empty() || !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) {
    throw std::runtime_error("no version information");
  }
  return info;
}

// Returns the value and its length (characters for text, bytes otherwise),
// or null when the block has no such entry.
const void* Query(const Bytes& info, const wchar_t* path, UINT* length = nullptr) {
  void* value = nullptr;
  UINT size = 0;
  if (!::VerQueryValueW(info.data(), path, &value, &size)) return nullptr;
  if (length) *length = size;
  return value;
}

// One node of the version tree: wLength, wValueLength, wType, key, value and
// children, each part aligned to 32 bits.
struct VersionNode {
  std::wstring key;
  size_t children = 0;
  size_t end = 0;
};

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

VersionNode ReadNode(const Bytes& info, size_t at) {
  VersionNode node;
  const size_t length = Read<WORD>(info, at);
  const size_t value_length = Read<WORD>(info, at + 2);
  const bool text = Read<WORD>(info, at + 4) == 1;
  if (length == 0) throw std::runtime_error("empty version node");
  size_t p = at + 6;
  for (; Read<WORD>(info, p) != 0; p += 2) node.key += static_cast<wchar_t>(Read<WORD>(info, p));
  node.children = Align4(Align4(p + 2) + (text ? value_length * 2 : value_length));
  node.end = at + length;
  return node;
}

std::vector<VersionNode> Children(const Bytes& info, const VersionNode& parent) {
  std::vector<VersionNode> children;
  for (size_t at = parent.children; at < parent.end; at = Align4(children.back().end)) {
    children.push_back(ReadNode(info, at));
  }
  return children;
}

// Every string as "table\name", whatever the tables are called.
std::set<std::wstring> StringNames(const Bytes& info) {
  std::set<std::wstring> names;
  for (const auto& block : Children(info, ReadNode(info, 0))) {
    if (block.key != L"StringFileInfo") continue;
    for (const auto& table : Children(info, block)) {
      for (const auto& string : Children(info, table)) names.insert(table.key + L"\\" + string.key);
    }
  }
  return names;
}

TEST(ExecutableVersion, FixedPartSaysVersion1ApplicationForWin32) {
  const Bytes info = VersionInfo();
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(info, L"\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST(ExecutableVersion, OnlyTranslationIsUsEnglishWindowsLatin1) {
  const Bytes info = VersionInfo();
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(Query(info, L"\\VarFileInfo\\Translation", &length));
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
}

TEST(ExecutableVersion, StringTableHoldsTheTwoVersionsAndNothingElse) {
  const Bytes info = VersionInfo();
  EXPECT_EQ(StringNames(info),
            (std::set<std::wstring>{L"040904E4\\FileVersion", L"040904E4\\ProductVersion"}));

  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    const auto* value = static_cast<const wchar_t*>(
        Query(info, (std::wstring(L"\\StringFileInfo\\040904E4\\") + name).c_str()));
    ASSERT_NE(value, nullptr) << test::Narrow(name);
    EXPECT_EQ(std::wstring(value), L"1.0.0.0") << test::Narrow(name);
  }
  // The same through the API, for the names Explorer shows.
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"InternalName", L"LegalCopyright",
                              L"OriginalFilename", L"ProductName", L"Comments"}) {
    EXPECT_EQ(Query(info, (std::wstring(L"\\StringFileInfo\\040904E4\\") + name).c_str()), nullptr)
        << test::Narrow(name);
  }
}

// --- Icon files in the source tree ------------------------------------------

TEST(IconFiles, EachHoldsOne32BitImageOfItsSize) {
  const struct {
    const wchar_t* file;
    size_t pixels;  // width and height
    size_t bytes;   // whole file
  } cases[] = {
      {L"resources/kolvar.ico", 48, 6 + 16 + 40 + 48 * 48 * 4 + 48 * 8},
      {L"resources/form.ico", 24, 2462},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Narrow(c.file));
    const Bytes icon = ReadAll(SourcePath(c.file));
    ASSERT_EQ(icon.size(), c.bytes);
    EXPECT_EQ(Read<WORD>(icon, 0), 0);
    EXPECT_EQ(Read<WORD>(icon, 2), 1);  // icon, not cursor
    EXPECT_EQ(Read<WORD>(icon, 4), 1);  // one image
    EXPECT_EQ(icon[6], c.pixels);
    EXPECT_EQ(icon[7], c.pixels);
    EXPECT_EQ(Read<WORD>(icon, 12), 32);
    EXPECT_EQ(Read<DWORD>(icon, 14), c.bytes - 22);
    EXPECT_EQ(Read<DWORD>(icon, 18), 22u);
    const auto header = Read<BITMAPINFOHEADER>(icon, 22);
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, static_cast<LONG>(c.pixels));
    EXPECT_EQ(header.biHeight, static_cast<LONG>(2 * c.pixels));  // colour plus mask
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  }
}

}  // namespace
}  // namespace kolvar
