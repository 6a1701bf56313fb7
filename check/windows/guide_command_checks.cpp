/*
 * Runs the commands of a guide's table on this machine and makes one check of each row.
 * ThisMachine gathers the state the rows depend on, and GuideCommandChecks passes it with each row
 * to RunRow. There WhyNot decides first whether the row is skipped, before anything is written or
 * started; otherwise the lines go to RunTool as a batch file for cmd or as an encoded PowerShell
 * script. The lines RunTool captures are held to the row by Mismatches, and a tool that could not
 * run to its end leaves the check failed.
 */
#include "check/windows/guide_command_checks.h"

#include "check/explain.h"
#include "check/windows/console.h"
#include "check/windows/installation_checks.h"
#include "check/windows/machine.h"
#include "check/windows/where_it_runs.h"
#include "removal/windows/event_log.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {
namespace {

using Text = std::u16string;

std::string U8(const Text& text) { return ToUtf8(text); }

// Where the guide's commands name the program the x64 MSI installs.
constexpr char kGuideProgram[] = "C:\\Program Files\\Kolvar\\Kolvar.exe";

// The tools Wine's own programs stand in for well enough to run a row
// (Wine's certutil, wevtutil, fsutil and powershell print nothing or
// refuse, where Windows' answer).
const char* const kToolsWineRuns[] = {"reg"};

// The native system folder, whose cmd and PowerShell a person's prompt
// runs: a 32-bit KolvarCheck on 64-bit Windows reaches it as Sysnative,
// which System32 would send to SysWOW64's 32-bit tools.
Text SystemFolder() {
  wchar_t folder[MAX_PATH];
  // Sysnative exists only in the view of a 32-bit process on 64-bit Windows. A 64-bit process
  // would not find it and has to use the plain system folder.
  if (sizeof(void*) == 4 && WindowsIs64Bit()) {
    const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
    return win32::FromWide(folder, length) + u"\\Sysnative";
  }
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return win32::FromWide(folder, length);
}

// "reg query HKLM" gives "reg". Without a space, find returns npos and the whole line is the word.
std::string FirstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

// Why the row's output cannot be held to it here; "" when it can.
std::string WhyNot(const GuideCommand& row, const GuideCommandMachine& machine) {
  // The tests run in order and the first reason that applies is the one reported, so a row with
  // several obstacles names just one.
  if (row.when == "installed" && !machine.installed_program) {
    return "its output is the one where the MSI installed Kolvar; no Kolvar MSI is installed here";
  }
  if (row.when == "policy 1" && machine.policy != EventLogLevel::kFileMayStillBeThere) {
    return "its output is the one at policy level 1; the policy here: " +
           U8(LevelText(machine.policy));
  }
  if (row.when == "elevated" && !machine.elevated) {
    return "it needs administrator rights in effect (an elevated prompt); KolvarCheck runs " +
           U8(ElevationText()) + ", without them";
  }
  if (row.when == "test-run" && !machine.test_run_made) {
    return "its output is the one right after the guide's test run at level 2, which this "
           "qualification did not make";
  }
  // Without a kit folder it is not known which package this is, so the row is not skipped here. If
  // it is a row for the zip, the in_zip test below skips it.
  if (row.when == "unsigned" && machine.kit_folder && machine.kit_signed) {
    return "its output is the one of the unsigned package; this one is signed";
  }
  // This list has to keep step with the tests above: a new state needs its own test and a place
  // here, or its rows are skipped as unknown.
  if (!row.when.empty() && row.when != "installed" && row.when != "policy 1" &&
      row.when != "elevated" && row.when != "test-run" && row.when != "unsigned") {
    return "the table's 'when " + row.when + "' is not a state KolvarCheck knows";
  }
  if (row.in_zip && !machine.kit_folder) {
    return "it runs in the folder the zip was unpacked to; KolvarCheck does not run from the kit";
  }
  if (machine.under_wine) {
    if (row.powershell) return "under Wine, powershell.exe is a stand-in that runs no PowerShell";
    // Each line must begin with a listed tool. One line that does not is enough to skip the whole
    // row, since its output is judged as a whole.
    for (const std::string& line : row.lines) {
      bool runs = false;
      for (const char* tool : kToolsWineRuns) runs = runs || FirstWord(line) == tool;
      if (!runs) return "under Wine, " + FirstWord(line) + " does not do what Windows' does";
    }
  }
  if (row.powershell && !IsFile(SystemFolder() + u"\\WindowsPowerShell\\v1.0\\powershell.exe")) {
    return "this Windows has no Windows PowerShell (powershell.exe)";
  }
  return "";
}

// Base64 of UTF-16LE: the script as powershell.exe -EncodedCommand takes it.
std::string EncodedCommand(const Text& script) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // The low byte goes first, as UTF-16LE wants it.
  for (char16_t c : script) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  std::string out;
  // Three bytes make four digits. The script "a" is the bytes 61 00, the group 0x610000, and so
  // the digits 24, 16 and 0 and one "=" for the absent third byte: "YQA=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto byte = [&](std::size_t at) {
      // Past the end a byte counts as zero, which fills up the last group. The cast through
      // unsigned char keeps bytes from 0x80 up from being sign-extended into the bits of their
      // neighbours.
      return at < bytes.size() ? static_cast<unsigned long>(static_cast<unsigned char>(bytes[at]))
                               : 0ul;
    };
    const unsigned long group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

struct ToolRun {
  std::string failure;  // why it did not run to its end; "" when it did
  std::vector<std::string> lines;
};

// Runs `command_line` in `folder`, no window and no input, both outputs
// read from one pipe, in the console's code page, as a person at the
// prompt would read them.
ToolRun RunTool(const Text& program, const Text& command_line, const Text& folder,
                unsigned long timeout_ms) {
  ToolRun run;
  // Makes the handles created with it inheritable, which the tool needs to use them. The pipe's
  // read end is taken out again below, so that of the pipe the tool gets only the write end.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    run.failure = "no pipe: error " + std::to_string(::GetLastError());
    return run;
  }
  const win32::ScopedKernelHandle read_owner(read_end);
  win32::ScopedKernelHandle writer(write_end);
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // A tool that asks for input reads the end of file at once, instead of waiting for keys until
  // the timeout.
  const win32::ScopedFile nothing(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line it is given, so it gets a copy that can be
  // changed.
  Text line = command_line;
  if (!::CreateProcessW(win32::Wide(program), reinterpret_cast<wchar_t*>(line.data()), nullptr,
                        nullptr, TRUE, CREATE_NO_WINDOW, nullptr, win32::Wide(folder), &startup,
                        &info)) {
    run.failure = "did not start: error " + std::to_string(::GetLastError());
    return run;
  }
  writer.reset();  // the pipe ends when the tool and what it started let go
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  // Read to the pipe's end on a thread of its own, while this one keeps the time.
  struct Reader {
    HANDLE pipe;
    // Written by the reading thread alone. This function looks at it only after waiting for that
    // thread to end, so it needs no lock.
    std::string bytes;
    static DWORD WINAPI Run(void* self) {
      auto* reader = static_cast<Reader*>(self);
      char buffer[4096];
      DWORD read = 0;
      // ReadFile fails once every write end is closed and the pipe is empty, which is the normal
      // way out of this loop.
      while (::ReadFile(reader->pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        reader->bytes.append(buffer, read);
      }
      return 0;
    }
  } reader{read_end, {}};
  // Reading has to go on while the tool runs: a tool that fills the pipe's buffer blocks in its
  // write, and would never end if this thread only waited for it.
  const win32::ScopedKernelHandle reading(
      ::CreateThread(nullptr, 0, &Reader::Run, &reader, 0, nullptr));
  if (!reading) {
    ::TerminateProcess(process.get(), 1);
    run.failure = "no thread to read its output: error " + std::to_string(::GetLastError());
    return run;
  }
  if (::WaitForSingleObject(process.get(), timeout_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    // No return here: the reading thread still uses `reader` on this stack and must end first. The
    // lines are collected as well, but RunRow looks at the failure before them.
    run.failure = "did not end within " + std::to_string(timeout_ms / 1000) + " s: ended";
  }
  // What the tool started may hold the pipe a moment longer, not more.
  // (A cancel that comes between two reads misses: it is made again.)
  if (::WaitForSingleObject(reading.get(), 5000) != WAIT_OBJECT_0) {
    // There is no giving up in this loop, because leaving the function with the thread alive would
    // leave it writing to a `reader` that is gone.
    do {
      ::CancelSynchronousIo(reading.get());
    } while (::WaitForSingleObject(reading.get(), 100) != WAIT_OBJECT_0);
  }
  const std::string& bytes = reader.bytes;
  // The first call only measures and the second converts. Empty output gives a length of 0, and
  // the extra element keeps the vector from being empty then.
  const int length =
      ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(length) + 1);
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        length);
  const std::string text = U8(win32::FromWide(wide.data(), static_cast<std::size_t>(length)));
  std::size_t start = 0;
  // "a\r\n\r\nb\r\n" gives "a", "" and "b": blank lines in between are kept, while the last line
  // break adds no empty line after it.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    run.lines.push_back(piece);
    start = end + 1;
  }
  return run;
}

std::string Joined(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  // The separator depends on the text so far and not on the position, so empty strings at the
  // front leave no separator behind.
  for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
  return text;
}

Check RunRow(const GuideCommand& row, const std::string& id, const GuideCommandMachine& machine,
             const Text& work, unsigned long timeout_ms) {
  // What is replaced in the row's lines: the version placeholder, and the guide's path of the
  // program by the path it is really installed at. Without an installed program the guide's path
  // stays as it is.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"@VERSION@", kReleaseVersion},
      {kGuideProgram, machine.installed_program ? U8(*machine.installed_program) : kGuideProgram},
  };
  std::vector<std::string> lines;
  for (const std::string& line : row.lines) lines.push_back(Filled(line, names));
  // A row for the zip falls back to `work` when there is no kit folder, but only for the
  // procedure's text: WhyNot skips such a row before it runs.
  const Text folder = row.in_zip && machine.kit_folder ? *machine.kit_folder : work;
  // Starts out as failed, so that each early return below that sets no verdict reports a failure.
  Check check{id,
              "The guide's command \"" + row.title + "\" shows what the guide says.",
              "",
              "Its output: " + Joined(row.expect, "; ") +
                  " (> a line matches, ! no line matches; Perl patterns, in the subset "
                  "KolvarCheck reads)",
              "",
              Verdict::kFailed};
  const char* indent = "\r\n              ";
  check.procedure = std::string(row.powershell ? "In PowerShell" : "In a batch file") + ", in " +
                    U8(folder) + ":" + indent + Joined(lines, indent);
  const std::string why_not = WhyNot(row, machine);
  if (!why_not.empty()) {
    check.actual = "skipped: " + why_not;
    check.verdict = Verdict::kSkipped;
    return check;
  }
  ToolRun run;
  if (row.powershell) {
    // As the Windows runners read it: every stream, no line cut at the console's width.
    const Text script =
        FromUtf8("& {\n" + Joined(lines, "\n") + "\n} *>&1 | Out-String -Width 4096 -Stream");
    const Text program = SystemFolder() + u"\\WindowsPowerShell\\v1.0\\powershell.exe";
    check.procedure += std::string(indent) + "(" + U8(program) +
                       " -NoProfile -NonInteractive -EncodedCommand, every stream, Out-String "
                       "-Width 4096)";
    // As Base64 the script's own quotes and line breaks need no escaping on the command line.
    run = RunTool(program,
                  u"\"" + program + u"\" -NoProfile -NonInteractive -EncodedCommand " +
                      FromUtf8(EncodedCommand(script)),
                  folder, timeout_ms);
  } else {
    std::string batch = "@echo off\r\n";
    // cmd expands %ERRORLEVEL% when it reads a line, so the echo stands on a line of its own to
    // show the code of the command before it.
    for (const std::string& line : lines) batch += line + "\r\necho exit-code=%ERRORLEVEL%\r\n";
    // Named after the check, as in GC-01.cmd, and written to `work` even where the command runs in
    // the kit's folder.
    const Text file = work + u"\\" + FromUtf8(id) + u".cmd";
    if (!WriteBytes(file, batch)) {
      check.actual = "the batch file could not be written to " + U8(file);
      return check;
    }
    const Text cmd = SystemFolder() + u"\\cmd.exe";
    check.procedure += std::string(indent) + "(" + U8(cmd) +
                       " /c, \"echo exit-code=%ERRORLEVEL%\" after each line)";
    run = RunTool(cmd, u"\"" + cmd + u"\" /c \"" + file + u"\"", folder, timeout_ms);
  }
  if (!run.failure.empty()) {
    check.actual = run.failure;
    return check;
  }
  // Mismatches gets every line, blank ones too; they are dropped only from the text shown in the
  // report.
  const std::vector<std::string> problems = Mismatches(row, run.lines);
  std::vector<std::string> shown;
  for (const std::string& line : run.lines) {
    if (!line.empty()) shown.push_back(line);
  }
  check.actual = (problems.empty() ? "as the guide says" : Joined(problems, "; ")) +
                 "; its output: " + (shown.empty() ? "none" : Joined(shown, " | "));
  check.verdict = problems.empty() ? Verdict::kPassed : Verdict::kFailed;
  return check;
}

}  // namespace

GuideCommandMachine ThisMachine() {
  GuideCommandMachine machine;
  machine.installed_program = InstalledProgram();
  const Text own = FolderOf(win32::OwnProgramPath());
  // The kit keeps its programs one folder below its SHA256SUMS: from kit\x64\KolvarCheck.exe,
  // `own` is kit\x64 and the kit's folder is its parent.
  if (IsFile(FolderOf(own) + u"\\SHA256SUMS")) {
    machine.kit_folder = FolderOf(own);
    // The signed package holds each program's signature beside it.
    machine.kit_signed = IsFile(FolderOf(own) + u"\\x64\\Kolvar.exe.p7s.pem");
  }
  machine.policy = ReadEventLogPolicy();
  machine.elevated = HasAdministratorRights();
  // Wine's ntdll exports this function and Windows' does not. ntdll is loaded in every process, so
  // the module handle is there to ask.
  machine.under_wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  // test_run_made is still false here, as it cannot be read from the machine. A caller that made
  // the test run has to set it, or the "test-run" rows are skipped.
  return machine;
}

std::vector<Check> GuideCommandChecks(const std::vector<GuideCommand>& rows,
                                      const GuideCommandMachine& machine, const Text& work,
                                      unsigned long timeout_ms) {
  // CreateDirectoryW makes only the last folder of the path, so the parent must be there already.
  // A folder left by an earlier run is used again.
  std::vector<Check> checks;
  ::CreateDirectoryW(win32::Wide(work), nullptr);
  for (const GuideCommand& row : rows) {
    // Skipped rows add a check too, so a number follows the row's place in `rows` and not what
    // could run here.
    checks.push_back(RunRow(row, "GC-" + Digits(static_cast<unsigned long>(checks.size() + 1), 2),
                            machine, work, timeout_ms));
  }
  return checks;
}

}  // namespace kolvar::check
