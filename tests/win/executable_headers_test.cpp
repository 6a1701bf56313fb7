// A built Kolvar.exe's headers and imports as the loader reads them: a GUI
// program of the expected architecture and size that imports only what the
// first system of that architecture has.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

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

// The most each shipped program may weigh, a little above what it weighs
// built by the heavier of the two toolchains (Debian 12's GCC 12: x86 209.5
// KiB, x64 151.5 KiB; Debian 13's GCC 14 adds about 3 KiB): a change that links in
// another large piece of the C++ library (a std::wstring once brought 24 KB)
// fails here instead of going unnoticed.
struct SizeLimit {
  const wchar_t* arch;
  size_t bytes;
};
constexpr SizeLimit kShippedSizeLimits[] = {
    {L"x86", 218 * 1024},
    {L"x64", 160 * 1024},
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
