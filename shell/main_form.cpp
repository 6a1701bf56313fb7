#include "shell/main_form.h"

#include <string_view>

#include "framework/units.h"
#include "removal/removal.h"
#include "removal/win32_file_system.h"

using kolvar::framework::TObject;

TForm1* Form1 = nullptr;

const kolvar::framework::TClassInfo TForm1::ClassInfo = {
    "TForm1", {kolvar::framework::Publish<&TForm1::FormCreate>("FormCreate")}};

void TForm1::FormCreate(TObject* /*Sender*/) {
  kolvar::Win32FileSystem fs;
  const std::u16string_view command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
  if (const auto target = kolvar::RemovalTarget(fs, command_line)) DeleteNamedFile(*target);
  // Every path ends here: the caller always sees exit code 0.
  kolvar::framework::Halt(0);
}

void TForm1::DeleteNamedFile(const kolvar::PathText& Path) {
  kolvar::Win32FileSystem fs;
  // The form's own ClearReadOnly is the clearing step the removal takes.
  kolvar::DeleteNamedFile(fs, Path,
                          [this](const kolvar::PathText& path) { return ClearReadOnly(path); });
}

bool TForm1::ClearReadOnly(const kolvar::PathText& Path) {
  kolvar::Win32FileSystem fs;
  return kolvar::ClearReadOnly(fs, Path);
}
