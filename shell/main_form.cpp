#include "shell/main_form.h"

#include <string_view>

#include "framework/units.h"
#include "removal/event_log_policy.h"
#include "removal/redirection_guard.h"
#include "removal/removal.h"
#include "removal/run_trace.h"
#include "removal/windows/event_log.h"
#include "removal/windows/win32_file_system.h"
#include "removal/windows/win32_process.h"
#include "win32/windows_api.h"

using kolvar::framework::TObject;

TForm1* Form1 = nullptr;

const kolvar::framework::TClassInfo TForm1::ClassInfo = {
    "TForm1", {kolvar::framework::Publish<&TForm1::FormCreate>("FormCreate")}};

namespace {

// The one run this process makes: the file system its steps work on and the
// record of what they decided. The form's methods share it; the form itself
// carries no state.
struct ThisRun {
  kolvar::Win32FileSystem fs;
  kolvar::RunTrace trace;
};
ThisRun this_run;

// Leaves the trace in the debug output, where only a debugger or a
// debug-output viewer sees it.
void WriteTrace(const std::u16string& line) { ::OutputDebugStringW(kolvar::win32::Wide(line)); }

}  // namespace

void TForm1::FormCreate(TObject* /*Sender*/) {
  // Before the job's first file call: an elevated run follows no junction
  // that a user with fewer rights planted in the folders of its path. Here
  // rather than in the entry, so that what it did goes into this run's trace.
  kolvar::Win32Process process;
  this_run.trace.redirection_guard = kolvar::GuardRedirectionsIfElevated(process);
  const std::u16string_view command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
  if (const auto target = kolvar::RemovalTarget(this_run.fs, command_line, &this_run.trace)) {
    DeleteNamedFile(*target);
  }
  // The event where the machine's policy asks for it, the trace line as its
  // text; a log that does not take it changes nothing but the trace line.
  kolvar::RecordRun(this_run.trace, kolvar::ReadEventLogPolicy(), kolvar::ReportRunEvent,
                    WriteTrace);
  // Every path ends here: the caller always sees exit code 0.
  kolvar::framework::Halt(0);
}

void TForm1::DeleteNamedFile(const kolvar::PathText& Path) {
  // The form's own ClearReadOnly is the clearing step the removal takes.
  kolvar::DeleteNamedFile(
      this_run.fs, Path, [this](const kolvar::PathText& path) { return ClearReadOnly(path); },
      &this_run.trace);
}

bool TForm1::ClearReadOnly(const kolvar::PathText& Path) {
  return kolvar::ClearReadOnly(this_run.fs, Path, &this_run.trace);
}
