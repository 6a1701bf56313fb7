// Starts Kolvar.exe with literal command lines and checks that exactly the
// named entry went, that it always ends with exit code 0, and promptly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "removal/windows/win32_process.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/support/native_first.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "tests/win/traced_run.h"
#include "win32/unique_handle.h"

namespace kolvar {
namespace {

using test::Is32BitOn64BitWindows;
using test::KolvarPath;
using test::Narrow;
using test::RunResult;
using test::TempFolder;
using test::TracedRun;
using test::Widen;

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (auto at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Starts the program with exactly `command_line` (token 0 included) in `cwd`.
RunResult RunKolvar(std::wstring command_line, const std::wstring& cwd, WORD show = SW_SHOWNORMAL,
                    const std::wstring& exe = KolvarPath()) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION info{};
  RunResult run;
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.c_str(), &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return run;
  }
  win32::ScopedKernelHandle process(info.hProcess);
  win32::ScopedKernelHandle thread(info.hThread);
  run.ended = ::WaitForSingleObject(process.get(), 20000) == WAIT_OBJECT_0;
  if (!run.ended) ::TerminateProcess(process.get(), 99);
  ::GetExitCodeProcess(process.get(), &run.exit_code);
  return run;
}

// Starts the program as RunKolvar does, but as its debugger.
TracedRun RunKolvarTraced(std::wstring command_line, const std::wstring& cwd,
                          const std::wstring& exe = KolvarPath()) {
  return test::RunTraced(exe, std::move(command_line), cwd);
}

// Everything in `before` is still there and unchanged, but for `removed`
// (which must be gone) and `may_go` (either way).
void ExpectOnlyRemoved(const std::map<std::wstring, DWORD>& before,
                       const std::map<std::wstring, DWORD>& after,
                       const std::set<std::wstring>& removed,
                       const std::set<std::wstring>& may_go = {}) {
  for (const auto& name : removed) {
    EXPECT_EQ(before.count(name), 1u) << "not in the fixture: " << Narrow(name);
    EXPECT_EQ(after.count(name), 0u) << "still there: " << Narrow(name);
  }
  for (const auto& [name, attributes] : after) {
    const auto it = before.find(name);
    if (it == before.end()) {
      ADD_FAILURE() << "appeared: " << Narrow(name);
    } else {
      EXPECT_EQ(attributes, it->second) << "changed: " << Narrow(name);
    }
  }
  for (const auto& [name, attributes] : before) {
    if (removed.count(name) || may_go.count(name)) continue;
    EXPECT_EQ(after.count(name), 1u) << "removed: " << Narrow(name);
  }
}

// A name that makes a path over 260 characters in all.
std::wstring LongName() {
  return std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e') + L"\\long.txt";
}

// Every case starts from this folder content; the program runs inside it.
void Populate(const TempFolder& dir) {
  dir.AddFile(L"a.txt", FILE_ATTRIBUTE_READONLY);
  dir.AddFile(L"b.txt");
  dir.AddFile(L"My File.txt", FILE_ATTRIBUTE_READONLY);
  dir.AddFile(L"My");
  dir.AddFile(L"  lead.txt");
  dir.AddFile(L"lead.txt");
  dir.AddFile(L"trail.txt");
  dir.AddFile(L"\u00A0");
  dir.AddFile(L"unclosed name.txt");
  dir.AddFile(L"sub\\c.txt");
  dir.AddFile(L"sub\\d.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  dir.AddFile(L"Files\\k.exe");
  dir.AddFile(L"x");
  dir.AddFolder(L"empty");
  dir.AddFile(
      L"a\x7F"
      L"b.txt");
  dir.AddFile(LongName(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
}

TEST(EndToEnd, RemovesExactlyTheNamedFile) {
  const std::wstring long_name = LongName();
  // clang-format off
  const struct {
    const char* what;
    const char* decision;  // what the trace says ("{dir}" stands for the folder)
    std::wstring line;     // "{dir}" stands for the folder
    std::set<std::wstring> removed;
    std::set<std::wstring> may_go = {};  // either way
  } cases[] = {
      {"only a pair of quotes", "left alone: no argument", L"k.exe \"\"", {}},
      {"pair of quotes, then a path", "removed", L"k.exe \"\" b.txt", {L"b.txt"}},
      {"unclosed quote runs to the end", "removed", L"k.exe \"{dir}\\unclosed name.txt",
       {L"unclosed name.txt"}},
      {"no-break space is a name", "removed", L"k.exe \u00A0", {L"\u00A0"}},
      {"leading spaces are kept", "removed", L"k.exe \"  lead.txt\"", {L"  lead.txt"}},
      {"trailing spaces reach the system, which drops them", "removed", L"k.exe \"trail.txt  \"",
       {L"trail.txt"}},
      {"control characters separate", "removed", L"k.exe\x01" L"b.txt\x02" L"a.txt", {L"b.txt"}},
      {"relative path to a hidden read-only file", "removed", L"k.exe sub\\d.txt", {L"sub\\d.txt"}},
      {"backslash before the closing quote", "left alone: a directory", L"k.exe \"{dir}\\sub\\\" a.txt", {}},
      {"unquoted program path with a space", "removed", L"{dir}\\Program Files\\k.exe x", {L"Files\\k.exe"}},
      {"30,000-character argument", "left alone", L"k.exe \"{dir}\\" + std::wstring(30000, L'a') + L"\"", {}},
      // Hostile input: it too ends cleanly and takes at most the file it names.
      {"command line of 32,767 characters", "left alone", L"k.exe " + std::wstring(32766 - 6, L'z'), {}},
      {"lone high surrogate", "left alone: not found", L"k.exe \xD800x.txt", {}},
      {"lone low surrogate", "left alone: not found", L"k.exe \"a\xDC00.txt\"", {}},
      {"control character inside a quoted name", "left alone: not found", L"k.exe \"a\x01" L"b.txt\"", {}},
      {"code 127 inside a name", "removed", L"k.exe a\x7F" L"b.txt", {L"a\x7F" L"b.txt"}},
      {"NUL device", "", L"k.exe NUL", {}},
      {"CON device", "", L"k.exe CON", {}},
      {"device namespace", "left alone", L"k.exe \\\\.\\PhysicalDrive0", {}},
      {"prefixed path", "removed", L"k.exe \\\\?\\{dir}\\b.txt", {L"b.txt"}},
      {"prefixed path over 260 characters", "removed", L"k.exe \\\\?\\{dir}\\" + long_name, {long_name}},
      // Without the prefix the system may refuse the length; only that file may go.
      {"same path without the prefix", "", L"k.exe {dir}\\" + long_name, {}, {long_name}},
      {"trailing dots and spaces", "removed", L"k.exe \"trail.txt. . \"", {L"trail.txt"}},
      {"prefixed name with a trailing dot is exact", "left alone: not found", L"k.exe \\\\?\\{dir}\\trail.txt.", {}},
      {"directory with a trailing backslash", "left alone: a directory", L"k.exe {dir}\\sub\\", {}},
      {"quotes only", "left alone: no argument", L"k.exe \"\"\"\"\"\"", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    Populate(dir);
    const auto before = dir.Snapshot();
    const TracedRun run = RunKolvarTraced(Replace(c.line, L"{dir}", dir.path()), dir.path());
    EXPECT_TRUE(run.ended) << "did not end promptly";
    EXPECT_EQ(run.exit_code, 0u);
    ExpectOnlyRemoved(before, dir.Snapshot(), c.removed, c.may_go);
    const std::string decision =
        "Kolvar: " + Narrow(Replace(Widen(c.decision), L"{dir}", dir.path()));
    EXPECT_EQ(run.trace.rfind(decision, 0), 0u) << run.trace;
    EXPECT_EQ(run.trace.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(run.trace.find("Kolvar: ", 1), std::string::npos) << "written once: " << run.trace;
  }
}

// An elevated run says whether Windows took its redirection guard; one that
// is not elevated says nothing of it. Wine 8 makes every process elevated,
// Wine 10 none; Wine takes any mitigation policy without enforcing it.
TEST(EndToEnd, AnElevatedRunSaysWhetherItsRedirectionGuardIsOn) {
  TempFolder dir;
  dir.AddFile(L"a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  const TracedRun run = RunKolvarTraced(L"k.exe a.txt", dir.path());
  EXPECT_TRUE(dir.Snapshot().empty());
  const std::string rest = "; argument 1: \"a.txt\"; attributes 0x21 -> 0x20";
  const std::string tail = "; command line: k.exe a.txt";
  Win32Process self;
  if (!self.Elevated().value_or(false)) {
    EXPECT_EQ(run.trace, "Kolvar: removed" + rest + tail);
  } else if (test::UnderWine()) {
    EXPECT_EQ(run.trace, "Kolvar: removed" + rest + "; redirection guard: on" + tail);
  } else {
    const std::string guard = run.trace.substr(0, run.trace.size() - tail.size());
    EXPECT_TRUE(
        guard == "Kolvar: removed" + rest + "; redirection guard: on" ||
        guard == "Kolvar: removed" + rest + "; redirection guard: not available on this Windows" ||
        guard.rfind("Kolvar: removed" + rest + "; redirection guard: refused (error ", 0) == 0)
        << run.trace;
  }
}

TEST(EndToEnd, StartedMinimisedOrMaximisedItStillJustRemoves) {
  for (WORD show : {WORD{SW_SHOWMINIMIZED}, WORD{SW_SHOWMAXIMIZED}, WORD{SW_HIDE}}) {
    TempFolder dir;
    dir.AddFile(L"a.txt", FILE_ATTRIBUTE_READONLY);
    const RunResult run = RunKolvar(L"k.exe a.txt", dir.path(), show);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(dir.Snapshot().empty()) << "show mode " << show;
  }
}

// A copy of the program whose stored main form is replaced by `stream`, or,
// with no stream, renamed out of reach.
std::wstring DamagedCopy(const TempFolder& dir, const std::string& stream) {
  const std::wstring copy = dir / L"damaged.exe";
  EXPECT_TRUE(::CopyFileW(KolvarPath().c_str(), copy.c_str(), FALSE));
  if (stream.empty()) {
    // The resource directory spells the name in UTF-16; change one letter.
    std::string bytes;
    {
      std::ifstream in(std::filesystem::path(copy), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string name(
        "T\0F\0O\0R\0M\0"
        "1\0",
        12);
    const auto at = bytes.find(name);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes[at] = 'X';
    std::ofstream out(std::filesystem::path(copy), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return copy;
  }
  HANDLE update = ::BeginUpdateResourceW(copy.c_str(), FALSE);
  EXPECT_NE(update, nullptr);
  const WORD language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // as the build stores it
  EXPECT_TRUE(::UpdateResourceW(update, MAKEINTRESOURCEW(10), L"TFORM1", language,
                                const_cast<char*>(stream.data()),
                                static_cast<DWORD>(stream.size())));
  EXPECT_TRUE(::EndUpdateResourceW(update, FALSE));
  return copy;
}

TEST(EndToEnd, UnreadableStoredFormEndsWithExitCode1AndTouchesNothing) {
  // clang-format off
  const struct {
    const char* what;
    std::string stream;
  } cases[] = {
      {"missing", ""},
      {"not a form stream", "garbage"},
      {"truncated", std::string("TPF0\x06TForm1\x05" "Form1\x04Left", 17)},
      {"another class", std::string("TPF0\x06TForm2\x05" "Form1\x00\x00", 18)},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::wstring exe = DamagedCopy(dir, c.stream);
    dir.AddFile(L"a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    const TracedRun run = RunKolvarTraced(L"k.exe a.txt", dir.path(), exe);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.trace,
              "Kolvar: left alone: the hidden main form could not be built (exit code 1)");
    EXPECT_EQ(dir.Snapshot().at(L"a.txt"),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  }
}

// A symbolic link, where the system makes one (Windows with administrator
// rights or developer mode; Wine makes none, so this is skipped there); the
// links of KolvarCheck's operation cases are the others. A Unix symbolic
// link made beside Wine stands in for none of them: Wine 8 shows it as its
// target (no reparse-point bit), and DeleteFileW on it unlinks the target
// and leaves the link.
constexpr DWORD kTargetBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
const char* const kNoLinks =
    "no symbolic link can be made here (CreateSymbolicLinkW left nothing; Wine makes none)";

// A 32-bit program on 64-bit Windows names System32's files by their
// SysWOW64 namesakes; a link's target, though, is the real file.
TEST(EndToEndOnLinks, LinkIntoSystem32ClearsTheRealTargetFrom32BitPrograms) {
  if (!Is32BitOn64BitWindows())
    GTEST_SKIP() << "only a 32-bit program on 64-bit Windows is redirected";
  wchar_t windows[MAX_PATH + 1];
  ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  const std::wstring folder = L"kolvar-test-" + std::to_wstring(::GetCurrentProcessId());
  // Sysnative is the real System32 for a 32-bit program.
  const std::wstring real = std::wstring(windows) + L"\\Sysnative\\" + folder;
  const std::wstring twin = std::wstring(windows) + L"\\SysWOW64\\" + folder;
  if (!::CreateDirectoryW(real.c_str(), nullptr)) {
    GTEST_SKIP() << "cannot make a folder under System32 (administrator rights needed), error "
                 << ::GetLastError();
  }
  ::CreateDirectoryW(twin.c_str(), nullptr);
  const auto make = [](const std::wstring& path, DWORD bits) {
    win32::ScopedFile(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr))
        .reset();
    ::SetFileAttributesW(path.c_str(), bits);
  };
  const DWORD twin_bits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  make(real + L"\\x.txt", kTargetBits);
  make(twin + L"\\x.txt", twin_bits);
  const auto attributes = [](const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str());
  };
  TempFolder dir;
  const std::wstring target = std::wstring(windows) + L"\\System32\\" + folder + L"\\x.txt";
  const bool linked = dir.AddLink(L"link", target, false);
  TracedRun run;
  if (linked) run = RunKolvarTraced(L"k.exe link", dir.path());
  const DWORD real_after = attributes(real + L"\\x.txt");
  const DWORD twin_after = attributes(twin + L"\\x.txt");
  for (const std::wstring& base : {real, twin}) {
    ::SetFileAttributesW((base + L"\\x.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW((base + L"\\x.txt").c_str());
    ::RemoveDirectoryW(base.c_str());
  }
  if (!linked) GTEST_SKIP() << kNoLinks;
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(real_after, kTargetBits & ~DWORD{FILE_ATTRIBUTE_READONLY})
      << "the real target is writable";
  EXPECT_EQ(twin_after, twin_bits) << "its SysWOW64 namesake is untouched";
  EXPECT_EQ(dir.Snapshot().count(L"link"), 0u);
  EXPECT_EQ(run.trace.rfind("Kolvar: removed;", 0), 0u) << run.trace;
}

// Where no window can be created (Windows: the desktop heap exhausted, for
// one; Wine: no display for its X11 driver), the framework cannot build the
// main form, before the creation handler runs: the program ends with exit
// code 1, has touched nothing and shows nothing. CTest runs this in a Wine
// prefix of its own whose X11 driver has no display; anywhere else it is
// skipped, unless KOLVAR_EXPECT_NO_WINDOW says that it is such a place.
TEST(EndToEndWithoutWindows, EndsWithExitCode1AndTouchesNothing) {
  const win32::ScopedWindow window(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1,
                                                     nullptr, nullptr, nullptr, nullptr));
  if (window) {
    if (test::Environment(L"KOLVAR_EXPECT_NO_WINDOW") == L"1") {
      FAIL() << "a window can be created here";
    }
    GTEST_SKIP() << "a window can be created here";
  }
  const struct {
    const char* what;
    std::wstring line;
  } cases[] = {
      {"read-only file", L"k.exe a.txt"},
      {"no arguments", L"k.exe"},
      {"missing file", L"k.exe nothing.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    Populate(dir);
    const auto before = dir.Snapshot();
    const RunResult run = RunKolvar(c.line, dir.path());
    EXPECT_TRUE(run.ended) << "did not end promptly";
    EXPECT_EQ(run.exit_code, 1u);
    ExpectOnlyRemoved(before, dir.Snapshot(), {});
  }
}

}  // namespace
}  // namespace kolvar

namespace kolvar {
namespace {

using test::Lower;
using test::Narrow;
using test::TempFolder;

// The file name, in lower case, of the file an image handle is open on.
std::wstring ImageName(HANDLE file) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = ::GetFinalPathNameByHandleW(file, path, MAX_PATH + 1, 0);
  if (length == 0 || length > MAX_PATH) return {};
  const std::wstring full(path, length);
  return Lower(full.substr(full.rfind(L'\\') + 1));
}

// The entry point of the image a process was started from, in that process.
void* EntryPoint(HANDLE process, void* image_base) {
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS nt{};  // the test's own kind, which is the program's
  const auto base = static_cast<const char*>(image_base);
  if (!::ReadProcessMemory(process, base, &dos, sizeof dos, nullptr) ||
      !::ReadProcessMemory(process, base + dos.e_lfanew, &nt, sizeof nt, nullptr)) {
    return nullptr;
  }
  return const_cast<char*>(base + nt.OptionalHeader.AddressOfEntryPoint);
}

// The loader's breakpoint in a 32-bit process on 64-bit Windows.
constexpr DWORD kWow64Breakpoint = 0x4000001F;

// A program started with this process as its debugger; the process handle
// is empty (and the test failed) where it could not start.
struct Debuggee {
  win32::ScopedKernelHandle process;
  win32::ScopedKernelHandle thread;
};

Debuggee StartDebugged(const std::wstring& exe, std::wstring command_line,
                       const std::wstring& cwd) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, cwd.c_str(), &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return {};
  }
  return {win32::ScopedKernelHandle(info.hProcess), win32::ScopedKernelHandle(info.hThread)};
}

// Runs the program as its debugger and gives the names of the DLLs its
// process loads after the program's entry point was reached: everything that
// can still come from its folder once its own code runs. (What the system
// loads before that, with the program's imports, the program cannot steer.)
std::set<std::wstring> DllsLoadedAfterStart(const std::wstring& exe, std::wstring command_line,
                                            const std::wstring& cwd) {
  std::set<std::wstring> names;
  const Debuggee debuggee = StartDebugged(exe, std::move(command_line), cwd);
  const win32::ScopedKernelHandle& process = debuggee.process;
  if (!process) return names;
  void* entry = nullptr;
  BYTE entry_byte = 0;
  bool started = false;
  for (bool ended = false; !ended;) {
    DEBUG_EVENT event{};
    if (!::WaitForDebugEvent(&event, 20000)) {
      ADD_FAILURE() << "the program did not end promptly";
      ::TerminateProcess(process.get(), 99);
      break;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        // The debugger owns the image's file handle, not the others.
        const win32::ScopedFile image(event.u.CreateProcessInfo.hFile);
        // A breakpoint on the entry point: the first instruction of the
        // program's own code.
        entry = EntryPoint(process.get(), event.u.CreateProcessInfo.lpBaseOfImage);
        const BYTE breakpoint = 0xCC;
        if (entry == nullptr ||
            !::ReadProcessMemory(process.get(), entry, &entry_byte, 1, nullptr) ||
            !::WriteProcessMemory(process.get(), entry, &breakpoint, 1, nullptr)) {
          ADD_FAILURE() << "cannot set a breakpoint on the entry point";
        }
        ::FlushInstructionCache(process.get(), entry, 1);
        break;
      }
      case LOAD_DLL_DEBUG_EVENT: {
        const win32::ScopedFile image(event.u.LoadDll.hFile);
        if (started) names.insert(ImageName(image.get()));
        break;
      }
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        if (record.ExceptionCode == EXCEPTION_BREAKPOINT && record.ExceptionAddress == entry &&
            !started) {
          // Put the instruction back and run it.
          ::WriteProcessMemory(process.get(), entry, &entry_byte, 1, nullptr);
          ::FlushInstructionCache(process.get(), entry, 1);
          const win32::ScopedKernelHandle stopped(
              ::OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId));
          CONTEXT context{};
          context.ContextFlags = CONTEXT_CONTROL;
          ::GetThreadContext(stopped.get(), &context);
#if defined(_WIN64)
          context.Rip = reinterpret_cast<DWORD64>(entry);
#else
          context.Eip = reinterpret_cast<DWORD>(entry);
#endif
          ::SetThreadContext(stopped.get(), &context);
          started = true;
        } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT &&
                   record.ExceptionCode != kWow64Breakpoint) {
          status = DBG_EXCEPTION_NOT_HANDLED;  // the program's own, for it to handle
        }
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        ended = true;
        break;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  EXPECT_TRUE(started) << "the entry point was never reached";
  names.erase(L"");
  return names;
}

// The marker DLL: the one KOLVAR_MARKER_DLL names, else the one the build
// puts beside the tests.
std::wstring MarkerDll() {
  const std::wstring path = test::Environment(L"KOLVAR_MARKER_DLL");
  return path.empty() ? test::BesideThisProgram(L"kolvar_marker.dll") : test::Backslashed(path);
}

// Every name the program's process loads once its own code runs is planted
// beside the program and in the current folder, looked for native first (as
// Windows looks for a DLL outside its KnownDLLs list); none of them may be
// loaded, and the file is still removed.
TEST(EndToEnd, LoadsNoDllFromItsFolderOrTheCurrentFolder) {
#if !defined(_WIN64)
  // Under qemu-user, Wine's server writes a 32-bit process's memory behind
  // the emulator's back, so a debugger's breakpoint is never hit.
  if (test::Environment(L"KOLVAR_I386_EMULATED") == L"1") {
    GTEST_SKIP() << "no debugger for 32-bit code under emulation; dll_search_tests covers the step";
  }
#endif
  const std::wstring marker = MarkerDll();
  ASSERT_NE(::GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES)
      << "no marker DLL at " << Narrow(marker);
  TempFolder dir;
  dir.AddFolder(L"program");
  dir.AddFolder(L"work");
  // A name of its own, so that the load order below holds for this copy only.
  const std::wstring program_name = L"planted-kolvar.exe";
  const std::wstring exe = dir / (L"program\\" + program_name);
  ASSERT_TRUE(::CopyFileW(KolvarPath().c_str(), exe.c_str(), FALSE));
  const std::wstring work = dir / L"work";

  dir.AddFile(L"work\\probe.txt", FILE_ATTRIBUTE_READONLY);
  const std::set<std::wstring> loaded = DllsLoadedAfterStart(exe, L"k.exe probe.txt", work);
  ASSERT_FALSE(loaded.empty()) << "nothing to plant";
  ASSERT_EQ(dir.Snapshot().count(L"work\\probe.txt"), 0u) << "the debugged run did its job";

  // The marker works: loaded, it leaves its file.
  {
    const std::wstring copy = dir / L"program\\kolvar-marker-check.dll";
    ASSERT_TRUE(::CopyFileW(marker.c_str(), copy.c_str(), FALSE));
    const win32::ScopedModule module(::LoadLibraryW(copy.c_str()));
    ASSERT_TRUE(module.valid());
    EXPECT_TRUE(::DeleteFileW((copy + L".loaded").c_str()));
  }

  std::vector<std::wstring> planted;
  for (const std::wstring& name : loaded) {
    for (const wchar_t* folder : {L"program\\", L"work\\"}) {
      ASSERT_TRUE(::CopyFileW(marker.c_str(), (dir / (folder + name)).c_str(), FALSE));
    }
    planted.push_back(name);
  }
  const test::NativeFirst native_first(program_name, planted);
  dir.AddFile(L"work\\a.txt", FILE_ATTRIBUTE_READONLY);
  const RunResult run = RunKolvar(L"k.exe a.txt", work, SW_SHOWNORMAL, exe);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  const auto after = dir.Snapshot();
  EXPECT_EQ(after.count(L"work\\a.txt"), 0u) << "the file is still removed";
  for (const auto& [name, attributes] : after) {
    EXPECT_EQ(name.find(L".loaded"), std::wstring::npos) << "loaded: " << Narrow(name);
  }
  std::string names;
  for (const std::wstring& name : loaded) names += " " + Narrow(name);
  RecordProperty("planted", names);
}

}  // namespace
}  // namespace kolvar
