// Runs every Windows test program of its folder, the same way on Windows and
// under Wine: each with the environment it needs, taken from this program's
// own folder and arguments, and with its whole output kept in a log file.
// Prints one line per program, the log of any that failed, and a closing
// line with the counts of GoogleTest tests; exits with 1 when anything failed.
//
//   run_windows_tests.exe [--kolvar PATH] [--logs FOLDER]
//
// --kolvar: the program under test (default: Kolvar.exe in this folder);
// --logs: where the logs go (default: logs in this folder).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/native_first.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::test {
namespace {

// The test programs, by their path in this folder, with the tests to leave
// out. (The no-window case needs a Wine prefix of its own, below.)
struct Program {
  const wchar_t* path;
  const wchar_t* filter;  // --gtest_filter, or null for all
};
// clang-format off
constexpr Program kPrograms[] = {
    {L"framework_tests.exe",           nullptr},
    {L"main_form_tests.exe",           nullptr},
    {L"win32_binding_tests.exe",       nullptr},
    {L"end_to_end_tests.exe",          L"-EndToEndWithoutWindows.*"},
    {L"planted\\dll_search_tests.exe", nullptr},
    {L"executable_tests.exe",          nullptr},
    {L"check_tests.exe",               nullptr},
};
// Runs that only Wine can make; under Wine, CTest makes each as an entry of its own.
constexpr struct {
  const char* what;
  const char* why;
} kWineOnly[] = {
    {"end_to_end_tests, no window", "a Wine prefix whose X11 driver finds no display"},
    {"framework_tests, long path",  "Wine's loader starts a program past MAX_PATH, CreateProcess does not"},
    {"no_window_mapped",            "Xvfb watching what Wine's X11 driver maps"},
};
// clang-format on

// A hung program is ended after this long; the slowest, end to end under
// emulation, takes under two minutes.
constexpr DWORD kProgramTimeoutMs = 15 * 60 * 1000;

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH + 1];
  const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
  return length == 0 || length > MAX_PATH ? path : std::wstring(full, length);
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What a program's GoogleTest output says, test by test.
struct Outcome {
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  bool finished = false;              // the closing "[==========]" line came
  std::vector<std::string> skips;     // "Suite.Test: reason"
  std::vector<std::string> failures;  // "Suite.Test"
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A result line that ends `test`: "[       OK ] Suite.Test (3 ms)", or for a
// failed row of a table "[  FAILED  ] Rows/Suite.Test/0, where GetParam() = ...".
bool Ends(const std::string& line, const std::string& tag, const std::string& test) {
  if (test.empty() || !StartsWith(line, tag)) return false;
  const std::string rest = line.substr(tag.size());
  return StartsWith(rest, test) &&
         (rest.size() == test.size() || rest[test.size()] == ' ' || rest[test.size()] == ',');
}

Outcome Parse(const std::string& log) {
  Outcome outcome;
  std::string current;  // the test that has started and not ended
  std::string reason;   // the first line of its skip message
  bool reason_next = false;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    if (reason_next) {
      reason = line;
      reason_next = false;
    } else if (StartsWith(line, "[ RUN      ] ")) {
      if (!current.empty()) outcome.failures.push_back(current + " (never ended)");
      current = line.substr(13);
      reason.clear();
    } else if (!current.empty() && line.size() > 9 &&
               line.compare(line.size() - 9, 9, ": Skipped") == 0) {
      reason_next = true;
    } else if (Ends(line, "[       OK ] ", current)) {
      ++outcome.passed;
      current.clear();
    } else if (Ends(line, "[  SKIPPED ] ", current)) {
      ++outcome.skipped;
      outcome.skips.push_back(current + ": " + reason);
      current.clear();
    } else if (Ends(line, "[  FAILED  ] ", current)) {
      outcome.failures.push_back(current);
      current.clear();
    } else if (StartsWith(line, "[==========] ") && line.find(" ran.") != std::string::npos) {
      outcome.finished = true;
    }
  }
  if (!current.empty()) outcome.failures.push_back(current + " (never ended)");
  outcome.failed = static_cast<int>(outcome.failures.size());
  return outcome;
}

struct Run {
  bool started = false;
  bool ended = false;
  DWORD exit_code = 0;
  DWORD error = 0;  // why it did not start
};

// Starts `exe` in its own folder with its output, both streams, in `log`.
Run Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& log) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const win32::ScopedFile output(::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                               &inherited, CREATE_ALWAYS, 0, nullptr));
  const win32::ScopedFile input(::CreateFileW(L"NUL", GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                              OPEN_EXISTING, 0, nullptr));
  Run run;
  if (!output) {
    run.error = ::GetLastError();
    return run;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  std::wstring command_line = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        FolderOf(exe).c_str(), &startup, &info)) {
    run.error = ::GetLastError();
    return run;
  }
  run.started = true;
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  run.ended = ::WaitForSingleObject(process.get(), kProgramTimeoutMs) == WAIT_OBJECT_0;
  if (!run.ended) ::TerminateProcess(process.get(), 99);
  ::GetExitCodeProcess(process.get(), &run.exit_code);
  return run;
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where this runs, for the first line: Wine or the version of Windows, and
// WOW64 for a 32-bit program on a 64-bit system.
std::string System() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  std::string system;
  using WineVersion = const char*(__cdecl*)();
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  if (const auto wine_get_version = reinterpret_cast<WineVersion>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")))) {
    system = std::string("under Wine ") + wine_get_version();
  } else if (const auto get = reinterpret_cast<GetVersion>(
                 reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    get(&version);
    system = "on Windows " + std::to_string(version.dwMajorVersion) + "." +
             std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
  }
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  return wow64 ? system + ", under WOW64" : system;
}

// Test programs in the folder that the table above does not name.
std::vector<std::wstring> Unlisted(const std::wstring& folder) {
  std::set<std::wstring> listed = {L"run_windows_tests.exe"};
  for (const Program& program : kPrograms) listed.insert(program.path);
  std::vector<std::wstring> unlisted;
  for (const std::wstring& sub : {std::wstring(), std::wstring(L"planted\\")}) {
    WIN32_FIND_DATAW data;
    const win32::ScopedFind search(
        ::FindFirstFileW((folder + L"\\" + sub + L"*_tests.exe").c_str(), &data));
    if (!search) continue;
    do {
      if (!listed.count(sub + data.cFileName)) unlisted.push_back(sub + data.cFileName);
    } while (::FindNextFileW(search.get(), &data));
  }
  return unlisted;
}

int Main(int argc, wchar_t** argv) {
  const std::u16string own = win32::OwnProgramPath();
  const std::wstring folder = FolderOf(std::wstring(own.begin(), own.end()));
  std::wstring kolvar = folder + L"\\Kolvar.exe";
  std::wstring logs = folder + L"\\logs";
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--kolvar" && i + 1 < argc) {
      kolvar = FullPath(Backslashed(argv[++i]));
    } else if (option == L"--logs" && i + 1 < argc) {
      logs = FullPath(Backslashed(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: run_windows_tests.exe [--kolvar PATH] [--logs FOLDER]\n");
      return 2;
    }
  }
  const char* const arch = sizeof(void*) == 8 ? "x64" : "x86";
  std::printf("run_windows_tests: the %s tests in %s, %s\n", arch, Narrow(folder).c_str(),
              System().c_str());
  if (!Exists(kolvar)) {
    std::printf("no program to test: %s is missing\n", Narrow(kolvar).c_str());
    return 2;
  }
  ::CreateDirectoryW(logs.c_str(), nullptr);
  std::printf("program under test: %s; logs in %s\n", Narrow(kolvar).c_str(), Narrow(logs).c_str());
  std::fflush(stdout);

  // What every test program reads; a filter set by the caller would leave
  // tests out unseen, so it goes.
  const std::wstring arch_name(arch, arch + 3);
  ::SetEnvironmentVariableW(L"KOLVAR_EXE", kolvar.c_str());
  ::SetEnvironmentVariableW(L"KOLVAR_MARKER_DLL", (folder + L"\\kolvar_marker.dll").c_str());
  ::SetEnvironmentVariableW(L"KOLVAR_EXPECT_ARCH", arch_name.c_str());
  ::SetEnvironmentVariableW(L"KOLVAR_SHIPPED", KOLVAR_SHIPPED ? L"1" : L"0");
  ::SetEnvironmentVariableW(L"KOLVAR_LOGS", logs.c_str());
  ::SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);

  int passed = 0;
  int failed = 0;
  int skipped = 0;
  for (const Program& program : kPrograms) {
    const std::wstring exe = folder + L"\\" + program.path;
    const std::wstring file = exe.substr(exe.rfind(L'\\') + 1);
    const std::string name = Narrow(file.substr(0, file.rfind(L'.')));
    const std::wstring log = logs + L"\\" + file.substr(0, file.rfind(L'.')) + L".log";
    std::wstring arguments = L"--gtest_color=no";
    if (program.filter != nullptr) arguments += std::wstring(L" --gtest_filter=") + program.filter;

    const ULONGLONG started = ::GetTickCount64();
    const Run run = Start(exe, arguments, log);
    const double seconds = static_cast<double>(::GetTickCount64() - started) / 1000;
    const std::string text = ReadAll(log);
    Outcome outcome = Parse(text);
    // The program's own word counts too: a crash, a hang, a failure outside
    // any test, or no test at all fail the program.
    std::string problem;
    if (!run.started) {
      problem = "did not start (error " + std::to_string(run.error) + ")";
    } else if (!run.ended) {
      problem =
          "still running after " + std::to_string(kProgramTimeoutMs / 60000) + " minutes, ended";
    } else if (!outcome.finished) {
      problem = "ended with exit code " + std::to_string(run.exit_code) + " before its summary";
    } else if (run.exit_code != 0 && outcome.failed == 0) {
      problem = "exit code " + std::to_string(run.exit_code) + " with no failed test";
    } else if (outcome.passed + outcome.failed + outcome.skipped == 0) {
      problem = "ran no test";
    }
    if (!problem.empty() && outcome.failed == 0) outcome.failed = 1;

    passed += outcome.passed;
    failed += outcome.failed;
    skipped += outcome.skipped;
    std::printf("%-4s %s: %d passed, %d failed, %d skipped in %.1f s%s%s\n",
                outcome.failed == 0 ? "ok" : "FAIL", name.c_str(), outcome.passed, outcome.failed,
                outcome.skipped, seconds, problem.empty() ? "" : "; ", problem.c_str());
    for (const std::string& skip : outcome.skips) std::printf("       skipped %s\n", skip.c_str());
    for (const std::string& failure : outcome.failures) {
      std::printf("       failed %s\n", failure.c_str());
    }
    if (outcome.failed != 0) {
      std::printf("----- %s -----\n", Narrow(log).c_str());
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::printf("%s----- end of %s -----\n", text.empty() || text.back() == '\n' ? "" : "\n",
                  name.c_str());
    }
    std::fflush(stdout);
  }

  for (const auto& run : kWineOnly) {
    std::printf("%-4s %s: %s (%s)\n", "-", run.what,
                UnderWine() ? "a CTest entry of its own" : "skipped: needs Wine", run.why);
  }
  for (const std::wstring& path : Unlisted(folder)) {
    std::printf("FAIL %s: a test program this driver does not run\n", Narrow(path).c_str());
    ++failed;
  }
  std::printf("%s: %d passed, %d failed, %d skipped\n", arch, passed, failed, skipped);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kolvar::test

int wmain(int argc, wchar_t** argv) { return kolvar::test::Main(argc, argv); }
