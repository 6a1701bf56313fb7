// Kolvar's entry: the application object creates the hidden main form, whose
// creation removes the named file and ends the process.
#include "framework/forms.h"
#include "framework/units.h"
#include "shell/main_form.h"
#include "win32/dll_search.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before the framework starts: OLE, COM and the first window load DLLs.
  kolvar::win32::RestrictDllSearchToSystemFolder();
  using kolvar::framework::Application;
  try {
    kolvar::framework::StartUnits();
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    // Reached only if the main form's creation handler returned.
    Application->SetShowMainForm(false);
    Application->Run();
  } catch (...) {
    // The main form could not be built (its stored form missing or
    // unreadable, or no window). Showing a message could block a script
    // that started us, so the exit code and the debug output alone tell.
    ::OutputDebugStringW(
        L"Kolvar: left alone: the hidden main form could not be built (exit code 1)");
    kolvar::framework::Halt(1);
  }
  kolvar::framework::Halt(0);
}
