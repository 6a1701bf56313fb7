// Kolvar's main form class in-process: its methods on real files, and its
// creation handler, which ends the process.
#include "shell/main_form.h"

#include <gtest/gtest.h>

#include "framework/units.h"
#include "tests/support/temp_folder.h"

namespace {

using kolvar::test::TempFolder;

kolvar::PathText P(const std::wstring& path) {
  return kolvar::win32::FromWide(path.c_str(), path.size());
}

TEST(MainForm, ClearReadOnlyAndDeleteNamedFileWorkOnTheNamedFile) {
  TempFolder dir;
  dir.AddFile(L"kept.txt",
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  dir.AddFile(L"removed.txt", FILE_ATTRIBUTE_READONLY);
  TForm1 form(nullptr);
  EXPECT_TRUE(form.ClearReadOnly(P(dir / L"kept.txt")));
  form.DeleteNamedFile(P(dir / L"removed.txt"));
  const auto after = dir.Snapshot();
  EXPECT_EQ(after.at(L"kept.txt"),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(after.count(L"removed.txt"), 0u);
}

// The handler never returns: on every path it ends the process with exit
// code 0 (here argument 1 is the test's own option, which names no file).
TEST(MainFormDeathTest, CreationHandlerEndsTheProcessWithExitCode0) {
  EXPECT_EXIT(
      {
        kolvar::framework::StartUnits();
        kolvar::framework::Application->CreateForm(Form1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
