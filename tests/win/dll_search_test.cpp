// The step that keeps the program's process from loading DLLs out of its own
// folder or the current one, in a process of its own: this program lies in a
// folder where a marker DLL stands under the name of a system DLL that
// nothing has loaded yet, looked for native first, as Windows looks for every
// DLL outside its KnownDLLs list; the folder below holds the marker under a
// name no system folder has. Each case runs in a child process (a gtest death
// test), which reports by its exit code where the DLL came from.
#include "win32/dll_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "tests/support/narrow.h"
#include "tests/support/native_first.h"

namespace kolvar {
namespace {

using test::Lower;

// The name the marker is planted under beside this program (CMake puts it
// there): a system DLL that the tests' own process does not load.
constexpr wchar_t kPlantedName[] = L"msimg32.dll";

enum LoadedFrom {
  kSystemFolder = 10,
  kBesideTheProgram,
  kElsewhere,
  kAlreadyLoaded,
  kCurrentFolder,
  kNotLoaded,
};

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

std::wstring OwnPath() {
  const std::u16string own = win32::OwnProgramPath();
  return std::wstring(own.begin(), own.end());
}

// The folder below this program's, where the marker lies as kolvar_marker.dll
// (CMake puts it there): the current folder of the cases that load that name.
constexpr wchar_t kCurrentFolderName[] = L"kolvar_marker.dll";
std::wstring CurrentFolder() { return FolderOf(OwnPath()) + L"\\current"; }

// Loads `name` as any program would, by name; ends the process with where it
// came from, after saying so.
[[noreturn]] void LoadAndExit(const wchar_t* name) {
  if (::GetModuleHandleW(name) != nullptr) ::ExitProcess(kAlreadyLoaded);
  const HMODULE module = ::LoadLibraryW(name);
  if (module == nullptr) {
    std::fprintf(stderr, "not loaded: %lu\n", ::GetLastError());
    ::ExitProcess(kNotLoaded);
  }
  wchar_t loaded[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(module, loaded, MAX_PATH + 1);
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
  if (folder == Lower(CurrentFolder())) ::ExitProcess(kCurrentFolder);
  ::ExitProcess(kElsewhere);
}

[[noreturn]] void LoadThePlantedNameAndExit() { LoadAndExit(kPlantedName); }

// kernel32 as Windows XP SP1 to 7 without update KB2533623 have it:
// SetDllDirectoryW, but no SetDefaultDllDirectories.
struct Kernel32WithoutDefaultDllDirectories {
  template <typename Function>
  static Function Find(const char* name) {
    if (std::string_view(name) == "SetDefaultDllDirectories") return nullptr;
    return win32::SystemKernel32::Find<Function>(name);
  }
};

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

// Where the step has only the older call, it takes the current folder out of
// the search (the program's folder stays), so that is the folder the marker
// lies in here, where it loads without the step.
TEST_F(DllSearchDeathTest, WhereSetDefaultDllDirectoriesIsMissingTheCurrentFoldersDllIsNotLoaded) {
  const std::wstring marks_load = CurrentFolder() + L"\\" + kCurrentFolderName + L".loaded";
  const struct {
    const char* what;
    void (*step)();  // none: null
    LoadedFrom from;
  } cases[] = {
      {"without the step", nullptr, kCurrentFolder},
      {"with the step",
       win32::RestrictDllSearchToSystemFolder<Kernel32WithoutDefaultDllDirectories>, kNotLoaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.step != nullptr && test::UnderWine()) {
      GTEST_SKIP() << "Wine's loader reads the empty folder SetDllDirectoryW was given as none and "
                      "keeps the current folder in the search; Windows takes it out";
    }
    ::DeleteFileW(marks_load.c_str());
    EXPECT_EXIT(
        {
          ::SetCurrentDirectoryW(CurrentFolder().c_str());
          if (c.step != nullptr) c.step();
          LoadAndExit(kCurrentFolderName);
        },
        ::testing::ExitedWithCode(c.from), "");
    EXPECT_EQ(::DeleteFileW(marks_load.c_str()) != FALSE, c.from == kCurrentFolder)
        << "the marker's code runs where it is loaded, and only there";
  }
}

// What the step gave SetDllDirectoryW, in place of the call.
struct DllDirectoryCall {
  bool made = false;
  bool folder_null = false;
  std::wstring folder;
};
DllDirectoryCall dll_directory_call;

BOOL WINAPI RecordDllDirectory(LPCWSTR folder) {
  dll_directory_call = {true, folder == nullptr, folder == nullptr ? L"" : folder};
  return TRUE;
}

// The older kernel32 whose SetDllDirectoryW only records what it is given.
struct Kernel32RecordingDllDirectory {
  template <typename Function>
  static Function Find(const char* name) {
    if constexpr (std::is_same_v<Function, decltype(&RecordDllDirectory)>) {
      if (std::string_view(name) == "SetDllDirectoryW") return &RecordDllDirectory;
    }
    return Kernel32WithoutDefaultDllDirectories::Find<Function>(name);
  }
};

// An empty string takes the current folder out of the search; null would put
// back the default search, current folder included. Wine keeps the current
// folder either way, so there only the string given tells.
TEST(DllSearchStep, WhereSetDefaultDllDirectoriesIsMissingSetDllDirectoryIsGivenAnEmptyString) {
  dll_directory_call = {};
  win32::RestrictDllSearchToSystemFolder<Kernel32RecordingDllDirectory>();
  ASSERT_TRUE(dll_directory_call.made);
  EXPECT_FALSE(dll_directory_call.folder_null);
  EXPECT_EQ(test::Narrow(dll_directory_call.folder), "");
}

}  // namespace
}  // namespace kolvar
