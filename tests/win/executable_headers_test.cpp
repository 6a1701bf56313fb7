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
#include "tests/win/allowed_imports.h"
#include "tests/win/pe_image.h"

namespace kolvar::test {
namespace {

// The architecture CTest says the program is built for: "x86" or "x64".
std::wstring ExpectedArch() {
  const std::wstring arch = Environment(L"KOLVAR_EXPECT_ARCH");
  return arch.empty() ? (sizeof(void*) == 8 ? L"x64" : L"x86") : arch;
}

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
