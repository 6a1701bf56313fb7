// The step that keeps the program's process from loading DLLs out of its own
// folder, in a process of its own: this program lies in a folder where a
// marker DLL stands under the name of a system DLL that nothing has loaded
// yet, looked for native first, as Windows looks for every DLL outside its
// KnownDLLs list. Each case runs in a child process (a gtest death test),
// which reports by its exit code where the DLL came from.
#include "win32/dll_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/narrow.h"
#include "tests/support/native_first.h"

namespace kolvar {
namespace {

// The name the marker is planted under beside this program (CMake puts it
// there): a system DLL that the tests' own process does not load.
constexpr wchar_t kPlantedName[] = L"msimg32.dll";

enum LoadedFrom { kSystemFolder = 10, kBesideTheProgram, kElsewhere, kAlreadyLoaded };

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

std::wstring OwnPath() {
  const std::u16string own = win32::OwnProgramPath();
  return std::wstring(own.begin(), own.end());
}

// Loads the planted name as any program would, by name; ends the process with
// where it came from, after saying so.
[[noreturn]] void LoadThePlantedNameAndExit() {
  if (::GetModuleHandleW(kPlantedName) != nullptr) ::ExitProcess(kAlreadyLoaded);
  const HMODULE module = ::LoadLibraryW(kPlantedName);
  wchar_t loaded[MAX_PATH + 1] = {};
  if (module != nullptr) ::GetModuleFileNameW(module, loaded, MAX_PATH + 1);
  // A 32-bit program on 64-bit Windows is given its system DLLs from SysWOW64.
  wchar_t system[MAX_PATH + 1] = {};
  wchar_t wow64_system[MAX_PATH + 1] = {};
  ::GetSystemDirectoryW(system, MAX_PATH + 1);
  ::GetSystemWow64DirectoryW(wow64_system, MAX_PATH + 1);
  const std::wstring folder = Lower(FolderOf(loaded));
  std::fprintf(stderr, "loaded %s\n", test::Narrow(std::wstring(loaded)).c_str());
  if (folder == Lower(system) || (sizeof(void*) == 4 && folder == Lower(wow64_system))) {
    ::ExitProcess(kSystemFolder);
  }
  if (folder == Lower(FolderOf(OwnPath()))) ::ExitProcess(kBesideTheProgram);
  ::ExitProcess(kElsewhere);
}

// The children look for the planted name native first.
class DllSearchDeathTest : public ::testing::Test {
 protected:
  test::NativeFirst native_first_{OwnPath().substr(OwnPath().rfind(L'\\') + 1), {kPlantedName}};
};

// The file the marker leaves when it is loaded.
std::wstring PlantedMarksLoad() { return FolderOf(OwnPath()) + L"\\" + kPlantedName + L".loaded"; }

TEST_F(DllSearchDeathTest, WithoutTheStepThePlantedDllIsLoaded) {
  ::DeleteFileW(PlantedMarksLoad().c_str());
  EXPECT_EXIT(LoadThePlantedNameAndExit(), ::testing::ExitedWithCode(kBesideTheProgram), "");
  EXPECT_TRUE(::DeleteFileW(PlantedMarksLoad().c_str())) << "the planted DLL's code ran";
}

TEST_F(DllSearchDeathTest, WithTheStepTheSystemFoldersDllIsLoaded) {
  ::DeleteFileW(PlantedMarksLoad().c_str());
  EXPECT_EXIT(
      {
        win32::RestrictDllSearchToSystemFolder();
        LoadThePlantedNameAndExit();
      },
      ::testing::ExitedWithCode(kSystemFolder), "");
  EXPECT_EQ(::GetFileAttributesW(PlantedMarksLoad().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace kolvar
