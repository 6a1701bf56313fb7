// KolvarCheck.exe started as a person or a script starts it, its standard
// output (UTF-8 when it is not a console) kept in a file and read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/kolvar_path.h"
#include "tests/support/temp_folder.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::test {

struct CheckRun {
  bool ended = false;
  DWORD exit_code = 0xDEAD;
  std::string output;  // UTF-8

  // The text after "  <label>: " on each line that has it.
  std::vector<std::string> Values(const std::string& label) const {
    std::vector<std::string> values;
    const std::string key = "  " + label + ": ";
    for (std::size_t at = output.find(key); at != std::string::npos;
         at = output.find(key, at + 1)) {
      if (at != 0 && output[at - 1] != '\n') continue;
      const std::size_t start = at + key.size();
      values.push_back(output.substr(start, output.find("\r\n", start) - start));
    }
    return values;
  }
};

// One argument quoted as the C runtime's splitting reads it back.
inline std::wstring QuotedArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Runs KolvarCheck.exe (or the copy at `exe`) with `arguments` (each quoted) in `cwd`.
inline CheckRun RunCheck(const std::vector<std::wstring>& arguments, const std::wstring& cwd,
                         DWORD timeout_ms = 60000, const std::wstring& exe = KolvarCheckPath()) {
  CheckRun run;
  const TempFolder scratch;
  const std::wstring output = scratch / L"output.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win32::ScopedFile out(::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::wstring line = L"KolvarCheck.exe";
  for (const std::wstring& argument : arguments) line += L" " + QuotedArgument(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.get();
  startup.hStdError = out.get();
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        cwd.c_str(), &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return run;
  }
  const win32::ScopedKernelHandle process(info.hProcess);
  const win32::ScopedKernelHandle thread(info.hThread);
  run.ended = ::WaitForSingleObject(process.get(), timeout_ms) == WAIT_OBJECT_0;
  if (!run.ended) ::TerminateProcess(process.get(), 99);
  ::GetExitCodeProcess(process.get(), &run.exit_code);
  out.reset();
  {
    std::ifstream in(std::filesystem::path(output), std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Wine may signal the ended process before it lets go of the handle it
  // inherited; the scratch folder goes only once the file has.
  for (int tries = 0; tries < 40 && !::DeleteFileW(output.c_str()); ++tries) ::Sleep(25);
  return run;
}

}  // namespace kolvar::test
