// Starts programs the way a desktop does and times each run: a GUI process
// without a console, owning a hidden window, calls CreateProcessW for every
// command, so a GUI program gets no console and a console program (cmd.exe)
// gets a new one of its own, as when started from a shortcut.
//
//   desktop_launcher ROUNDS COMMANDS TIMES
//
// COMMANDS is a UTF-8 text file, one command a line, fields split by tabs:
//   NAME  CHECK  FILE  COMMAND-LINE
// Before every run FILE is made afresh and read-only. CHECK "removes" means
// the run must leave FILE gone; "keeps" means it must leave it in place.
// Every run must exit with code 0.
//
// One untimed round comes first, so the page cache holds every program and
// library; then ROUNDS timed rounds, each running every command once in an
// order rotated by one each round. TIMES gets "round,name,seconds" lines.
// Exit code 0 when every run did what it had to, otherwise 1 with the reason
// on standard error; times never decide it. A process that did not start is
// tried once more, with a note on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/hidden_window.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace {

using kolvar::win32::ScopedFile;
using kolvar::win32::ScopedKernelHandle;

// A run that outlives this is taken as hung.
constexpr DWORD kRunTimeoutMs = 60000;

struct Command {
  std::wstring name;
  bool removes = false;
  std::wstring file;
  std::wstring command_line;
};

// A run's start-to-exit time, or why it failed.
struct RunResult {
  double seconds = 0;
  std::wstring error;
  bool started = true;
};

std::string Utf8(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

void WriteStdErr(const std::wstring& line) {
  const std::string text = Utf8(L"desktop_launcher: " + line + L"\n");
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::wstring SystemError(DWORD code) { return L" (error " + std::to_wstring(code) + L")"; }

bool ReadWholeFile(const std::wstring& path, std::string& contents) {
  ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    contents.append(buffer, read);
  }
  return true;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

std::vector<Command> ParseCommands(const std::wstring& text, std::wstring& error) {
  std::vector<Command> commands;
  int line_number = 0;
  for (std::wstring line : Split(text, L'\n')) {
    ++line_number;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::wstring> fields = Split(line, L'\t');
    if (fields.size() != 4 || fields[0].empty() || fields[2].empty() || fields[3].empty() ||
        (fields[1] != L"removes" && fields[1] != L"keeps")) {
      error = L"line " + std::to_wstring(line_number) +
              L" of the command list is not NAME, removes|keeps, FILE, COMMAND-LINE";
      return {};
    }
    commands.push_back({fields[0], fields[1] == L"removes", fields[2], fields[3]});
  }
  if (commands.empty()) error = L"the command list is empty";
  return commands;
}

// A fresh read-only file at `path`, whatever was there before.
bool PrepareFile(const std::wstring& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(path.c_str());
  ScopedFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_READONLY, nullptr));
  if (!file) return false;
  static const char kText[] = "Kolvar benchmark\r\n";
  DWORD written = 0;
  return ::WriteFile(file.get(), kText, sizeof kText - 1, &written, nullptr) &&
         written == sizeof kText - 1;
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits for `process` to end while answering this thread's messages, as a
// desktop's shell does: a starting program may send to every top-level
// window. False if it did not end in time.
bool WaitAnswering(HANDLE process) {
  const ULONGLONG deadline = ::GetTickCount64() + kRunTimeoutMs;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    const DWORD result = ::MsgWaitForMultipleObjects(
        1, &process, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) return true;
    if (result != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

// Runs `command` once on a fresh file and times it from start to exit.
RunResult RunOnce(const Command& command, double ticks_per_second) {
  if (!PrepareFile(command.file)) {
    return {0, L"cannot make " + command.file + SystemError(::GetLastError())};
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  std::wstring command_line = command.command_line;  // CreateProcessW may write to it

  LARGE_INTEGER start, end;
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &process)) {
    return {0,
            command.name + L" did not start" + SystemError(::GetLastError()) + L": " +
                command.command_line,
            false};
  }
  ScopedKernelHandle process_handle(process.hProcess);
  ScopedKernelHandle thread_handle(process.hThread);
  const bool ended = WaitAnswering(process_handle.get());
  ::QueryPerformanceCounter(&end);

  if (!ended) {
    ::TerminateProcess(process_handle.get(), 1);
    return {0,
            command.name + L" did not end within " + std::to_wstring(kRunTimeoutMs / 1000) + L" s"};
  }
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process_handle.get(), &exit_code);
  if (exit_code != 0) return {0, command.name + L" exited with code " + std::to_wstring(exit_code)};
  if (command.removes && FileExists(command.file)) {
    return {0, command.name + L" left its read-only file in place: " + command.file};
  }
  if (!command.removes && !FileExists(command.file)) {
    return {0, command.name + L" removed a file it was only given: " + command.file};
  }
  return {static_cast<double>(end.QuadPart - start.QuadPart) / ticks_per_second, L""};
}

// Wine now and then fails to start a process while the machine is very
// busy; one more try tells that apart from a command that cannot start.
RunResult RunStartingTwice(const Command& command, double ticks_per_second) {
  const RunResult first = RunOnce(command, ticks_per_second);
  if (first.started) return first;
  WriteStdErr(L"note: " + first.error + L"; tried once more");
  return RunOnce(command, ticks_per_second);
}

bool AppendTime(HANDLE file, int round, const std::wstring& name, double seconds) {
  char number[32];
  std::snprintf(number, sizeof number, "%.6f", seconds);
  const std::string line = std::to_string(round) + "," + Utf8(name) + "," + number + "\n";
  DWORD written = 0;
  return ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

// Every round of every command; an empty text when all went well.
std::wstring Run(int rounds, const std::wstring& commands_path, const std::wstring& times_path) {
  std::string text;
  if (!ReadWholeFile(commands_path, text)) {
    return L"cannot read " + commands_path + SystemError(::GetLastError());
  }
  std::wstring error;
  const std::vector<Command> commands = ParseCommands(FromUtf8(text), error);
  if (commands.empty()) return error;

  ScopedFile times(::CreateFileW(times_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!times) return L"cannot write " + times_path + SystemError(::GetLastError());

  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  const double ticks_per_second = static_cast<double>(frequency.QuadPart);

  for (const Command& command : commands) {  // the untimed warm-up round
    const RunResult result = RunStartingTwice(command, ticks_per_second);
    if (!result.error.empty()) return result.error + L" (warm-up round)";
  }
  const std::size_t count = commands.size();
  for (int round = 1; round <= rounds; ++round) {
    for (std::size_t k = 0; k < count; ++k) {
      const Command& command = commands[(static_cast<std::size_t>(round) + k) % count];
      const RunResult result = RunStartingTwice(command, ticks_per_second);
      if (!result.error.empty()) return result.error + L" (round " + std::to_wstring(round) + L")";
      if (!AppendTime(times.get(), round, command.name, result.seconds)) {
        return L"cannot write " + times_path + SystemError(::GetLastError());
      }
    }
  }
  return L"";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const int argc = __argc;
  wchar_t** const argv = __wargv;
  const int rounds = argc == 4 ? _wtoi(argv[1]) : 0;
  if (rounds <= 0) {
    WriteStdErr(L"usage: desktop_launcher ROUNDS COMMANDS TIMES");
    return 1;
  }

  // A desktop's shell owns a top-level window; this one is never shown.
  const auto window = kolvar::bench::HiddenWindow(instance, L"KolvarBenchDesktop");
  if (!window) {
    WriteStdErr(L"cannot create the hidden window" + SystemError(::GetLastError()));
    return 1;
  }

  const std::wstring error = Run(rounds, argv[2], argv[3]);
  if (!error.empty()) {
    WriteStdErr(error);
    return 1;
  }
  return 0;
}
