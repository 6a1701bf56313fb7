// The Win32 binding and the removal rules on real files.
#include "removal/windows/win32_file_system.h"

#include <gtest/gtest.h>

#include "removal/file_operations.h"
#include "removal/removal.h"
#include "removal/run_trace.h"
#include "removal/windows/win32_process.h"
#include "tests/support/file_system_values.h"
#include "tests/support/narrow.h"
#include "tests/support/system.h"
#include "tests/support/temp_folder.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar {
namespace {

using test::TempFolder;

// The tests' own values of the seam's types are the system's.
static_assert(kAttrHidden == FILE_ATTRIBUTE_HIDDEN);
static_assert(kAttrSystem == FILE_ATTRIBUTE_SYSTEM);
static_assert(kAttrArchive == FILE_ATTRIBUTE_ARCHIVE);
static_assert(kErrorBadNetPath == ERROR_BAD_NETPATH);
static_assert(kVolumeCaseSensitiveSearch == FILE_CASE_SENSITIVE_SEARCH);
static_assert(kVolumeCasePreservedNames == FILE_CASE_PRESERVED_NAMES);

PathText P(const std::wstring& path) { return win32::FromWide(path.c_str(), path.size()); }

class Win32Binding : public testing::Test {
 protected:
  Win32FileSystem fs;
  TempFolder dir;
};

TEST_F(Win32Binding, AttributeQueryReportsTheErrorsTheRulesUse) {
  const DWORD bits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  dir.AddFile(L"f.txt", bits);
  dir.AddFolder(L"sub");
  EXPECT_EQ(fs.QueryAttributes(P(dir / L"f.txt")).value_or(kInvalidAttributes), bits);
  EXPECT_TRUE(fs.QueryAttributes(P(dir / L"sub")).value_or(0) & kAttrDirectory);

  const struct {
    std::wstring path;
    SystemError error;
  } failures[] = {
      {dir / L"missing.txt", kErrorFileNotFound},
      {dir / L"no\\such\\folder.txt", kErrorPathNotFound},
      {dir / L"bad<name>.txt", kErrorInvalidName},
  };
  for (const auto& f : failures) {
    const SystemResult<AttributeWord> query = fs.QueryAttributes(P(f.path));
    EXPECT_FALSE(query.ok()) << test::Narrow(f.path);
    EXPECT_EQ(query.error(), f.error) << test::Narrow(f.path);
    EXPECT_FALSE(FileExists(fs, P(f.path)));
  }
}

TEST_F(Win32Binding, SearchOpenAndFinalPath) {
  dir.AddFile(L"f.txt");
  dir.AddFolder(L"sub");
  EXPECT_EQ(fs.FindFirstAttributes(P(dir / L"f.txt")).value_or(kInvalidAttributes),
            FILE_ATTRIBUTE_ARCHIVE);
  const SystemResult<AttributeWord> missing = fs.FindFirstAttributes(P(dir / L"missing"));
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kErrorFileNotFound) << "as the fake answers";

  EXPECT_EQ(fs.ProbeOpenForRead(P(dir / L"f.txt"), BackupSemantics::kWithout), kErrorSuccess);
  EXPECT_EQ(fs.ProbeOpenForRead(P(dir / L"missing"), BackupSemantics::kWithout),
            kErrorFileNotFound);
  EXPECT_EQ(fs.ProbeOpenForRead(P(dir / L"sub"), BackupSemantics::kWith), kErrorSuccess);
  {
    const win32::ScopedFile exclusive = dir.HoldOpen(L"f.txt", /*sharing=*/0);
    ASSERT_TRUE(exclusive.valid());
    EXPECT_EQ(fs.ProbeOpenForRead(P(dir / L"f.txt"), BackupSemantics::kWithout),
              kErrorSharingViolation);
  }

  // The final path comes in device form; the drive letter maps back to it.
  const SystemResult<PathText> final_path =
      fs.FinalPathOfOpened(P(dir / L"f.txt"), BackupSemantics::kWithout);
  ASSERT_TRUE(final_path.ok());
  const SystemResult<PathText> device = fs.DeviceOfDrive(static_cast<char16_t>(dir.path()[0]));
  ASSERT_TRUE(device.ok());
  EXPECT_EQ(final_path->substr(0, device->size()), *device);
  EXPECT_EQ(final_path->substr(device->size()), P(dir.path().substr(2) + L"\\f.txt"));
  EXPECT_FALSE(fs.FinalPathOfOpened(P(dir / L"missing"), BackupSemantics::kWithout).ok());
}

TEST_F(Win32Binding, OpensForReadingBesideReadersOnlyAndDirectoriesOnlyWithBackupSemantics) {
  // Both calls that open an entry open it the same way: reading, with read
  // sharing only, so a file that another process may be writing does not
  // open; and a directory only with backup semantics, so a link that leads
  // to a directory does not pass for a file.
  dir.AddFile(L"f.txt");
  dir.AddFolder(L"sub");
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // clang-format off
  const struct {
    const char* what;
    const wchar_t* name;
    BackupSemantics backup;
    DWORD holder_access;  // 0: nobody else holds it
    DWORD holder_sharing;
    SystemError error;  // what both calls give
  } cases[] = {
      {"file", L"f.txt", BackupSemantics::kWithout, 0, 0, kErrorSuccess},
      {"file another process reads", L"f.txt", BackupSemantics::kWithout, GENERIC_READ,
       FILE_SHARE_READ, kErrorSuccess},
      {"file another process writes, sharing everything", L"f.txt", BackupSemantics::kWithout,
       GENERIC_WRITE, kShareAll, kErrorSharingViolation},
      {"file another process reads and writes, sharing everything", L"f.txt",
       BackupSemantics::kWithout, GENERIC_READ | GENERIC_WRITE, kShareAll,
       kErrorSharingViolation},
      {"file another process holds without sharing", L"f.txt", BackupSemantics::kWithout,
       GENERIC_READ, 0, kErrorSharingViolation},
      {"directory with backup semantics", L"sub", BackupSemantics::kWith, 0, 0, kErrorSuccess},
      {"directory without backup semantics", L"sub", BackupSemantics::kWithout, 0, 0,
       kErrorAccessDenied},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win32::ScopedFile holder;
    if (c.holder_access != 0) {
      holder = dir.HoldOpen(c.name, c.holder_sharing, c.holder_access);
      ASSERT_TRUE(holder.valid());
    }
    const PathText path = P(dir / c.name);
    EXPECT_EQ(fs.ProbeOpenForRead(path, c.backup), c.error);
    const SystemResult<PathText> final_path = fs.FinalPathOfOpened(path, c.backup);
    EXPECT_EQ(final_path.ok(), c.error == kErrorSuccess);
    EXPECT_EQ(final_path.error(), c.error);
  }
}

TEST_F(Win32Binding, VolumeAndVersion) {
  const std::wstring root = dir.path().substr(0, 3);
  EXPECT_TRUE(fs.QueryVolume(P(root)).ok());
  const SystemResult<VolumeFlags> missing = fs.QueryVolume(u"\\\\no-such-server\\share\\");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error(), kErrorSuccess);
  EXPECT_GE(fs.Version().major, 6u);
}

TEST_F(Win32Binding, SetAttributesAndDelete) {
  dir.AddFile(L"f.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fs.DeleteEntry(P(dir / L"f.txt")), kErrorAccessDenied) << "read-only refuses deletion";
  EXPECT_EQ(fs.SetAttributes(P(dir / L"f.txt"), FILE_ATTRIBUTE_ARCHIVE), kErrorSuccess);
  EXPECT_EQ(fs.DeleteEntry(P(dir / L"f.txt")), kErrorSuccess);
  EXPECT_NE(fs.SetAttributes(P(dir / L"f.txt"), FILE_ATTRIBUTE_ARCHIVE), kErrorSuccess);
}

TEST_F(Win32Binding, TargetAttributesAreTheNamedFiles) {
  dir.AddFile(L"t.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(fs.QueryTargetAttributes(P(dir / L"t.txt")).value_or(kInvalidAttributes),
            static_cast<AttributeWord>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(fs.SetTargetAttributes(P(dir / L"t.txt"), FILE_ATTRIBUTE_ARCHIVE), kErrorSuccess);
  EXPECT_EQ(dir.Snapshot().at(L"t.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(fs.QueryTargetAttributes(P(dir / L"missing")).error(), kErrorFileNotFound);
  EXPECT_EQ(fs.SetTargetAttributes(P(dir / L"missing"), FILE_ATTRIBUTE_ARCHIVE),
            kErrorFileNotFound);
}

// A 32-bit program on 64-bit Windows: a name under System32 leads to SysWOW64,
// except for the calls on a link's target, whose name is the real one. Each
// test has a file of its own in the real System32 and a twin of the same
// name in SysWOW64, with other bits.
class Win32BindingUnderWow64 : public testing::Test {
 protected:
  static constexpr DWORD kRealBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  static constexpr DWORD kTwinBits =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;

  template <typename Call>
  static auto WithRedirectionOff(Call call) {
    PVOID previous = nullptr;
    const BOOL off = ::Wow64DisableWow64FsRedirection(&previous);
    const auto result = call();
    if (off) ::Wow64RevertWow64FsRedirection(previous);
    return result;
  }
  static bool Make(const std::wstring& path, DWORD attributes) {
    win32::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() && ::SetFileAttributesW(path.c_str(), attributes);
  }
  static bool Remove(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(path.c_str());
  }

  void SetUp() override {
    BOOL wow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &wow64) || !wow64) {
      GTEST_SKIP() << "only a 32-bit program on 64-bit Windows is redirected";
    }
    wchar_t system[MAX_PATH + 1];
    wchar_t wow64_system[MAX_PATH + 1];
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH + 1), 0u);
    ASSERT_NE(::GetSystemWow64DirectoryW(wow64_system, MAX_PATH + 1), 0u);
    const std::wstring name =
        L"\\kolvar-wow64-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    real_ = system + name;
    twin_ = wow64_system + name;
    // The test's own file in the real System32, made with redirection off.
    if (!WithRedirectionOff([&] { return Make(real_, kRealBits); })) {
      GTEST_SKIP() << "cannot write to the system folder: " << ::GetLastError();
    }
    made_real_ = true;
    ASSERT_TRUE(Make(twin_, kTwinBits));
    made_twin_ = true;
  }
  void TearDown() override {
    if (made_real_) {
      EXPECT_TRUE(WithRedirectionOff([&] { return Remove(real_); }));
    }
    if (made_twin_) {
      EXPECT_TRUE(Remove(twin_));
    }
  }

  // What each of the two files has now, read without the binding.
  DWORD RealBits() const {
    return WithRedirectionOff([&] { return ::GetFileAttributesW(real_.c_str()); });
  }
  DWORD TwinBits() const { return ::GetFileAttributesW(twin_.c_str()); }

  Win32FileSystem fs;
  std::wstring real_;  // the name under System32 that every call is given
  std::wstring twin_;

 private:
  bool made_real_ = false;
  bool made_twin_ = false;
};

TEST_F(Win32BindingUnderWow64, TargetAttributesAreTheRealSystem32Files) {
  EXPECT_EQ(fs.QueryAttributes(P(real_)).value_or(0), kTwinBits) << "the name is redirected";
  EXPECT_EQ(fs.QueryTargetAttributes(P(real_)).value_or(0), kRealBits);
  EXPECT_EQ(fs.SetTargetAttributes(P(real_), FILE_ATTRIBUTE_ARCHIVE), kErrorSuccess);
  EXPECT_EQ(RealBits(), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(TwinBits(), kTwinBits) << "the other file is untouched";
  EXPECT_EQ(fs.QueryAttributes(P(real_)).value_or(0), kTwinBits) << "redirection is back on";
}

TEST_F(Win32BindingUnderWow64, AttributesOfTheNamedFileAreTheSysWow64Files) {
  // The name leads the program's removal to the SysWOW64 file, so that is
  // the file whose read-only bit must go.
  EXPECT_EQ(fs.SetAttributes(P(real_), FILE_ATTRIBUTE_ARCHIVE), kErrorSuccess);
  EXPECT_EQ(TwinBits(), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(RealBits(), kRealBits) << "the real System32 file is untouched";
  EXPECT_EQ(fs.QueryAttributes(P(real_)).value_or(0),
            static_cast<AttributeWord>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(Win32Binding, RemovesReadOnlyFilesAndLeavesTheRest) {
  const DWORD kept_bits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  dir.AddFile(L"ro.txt", FILE_ATTRIBUTE_READONLY | kept_bits);
  dir.AddFile(L"plain.txt");
  dir.AddFile(L"neighbour.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  dir.AddFolder(L"sub");

  DeleteNamedFile(fs, P(dir / L"ro.txt"));
  DeleteNamedFile(fs, P(dir / L"plain.txt"));
  DeleteNamedFile(fs, P(dir / L"sub"));
  const auto after = dir.Snapshot();
  EXPECT_EQ(after.count(L"ro.txt"), 0u);
  EXPECT_EQ(after.count(L"plain.txt"), 0u);
  EXPECT_EQ(after.at(L"neighbour.txt"),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(after.count(L"sub"), 1u);
}

TEST_F(Win32Binding, FileInUseKeepsItsOtherBitsAndStays) {
  const DWORD kept_bits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  dir.AddFile(L"busy.txt", FILE_ATTRIBUTE_READONLY | kept_bits);
  win32::ScopedFile holder = dir.HoldOpen(L"busy.txt");
  ASSERT_TRUE(holder.valid());
  DeleteNamedFile(fs, P(dir / L"busy.txt"));
  holder.reset();
  EXPECT_EQ(dir.Snapshot().at(L"busy.txt"), kept_bits) << "only the read-only bit went";
}

// The trace names errors from a table of its own; each row must be the
// system's own number for that name.
TEST(SystemErrorName, AgreesWithTheSystemHeaders) {
#define KOLVAR_ERROR_ROW(name) \
  { name, #name }
  // clang-format off
  const struct {
    DWORD code;
    const char* name;
  } rows[] = {
      KOLVAR_ERROR_ROW(ERROR_INVALID_FUNCTION),     KOLVAR_ERROR_ROW(ERROR_FILE_NOT_FOUND),
      KOLVAR_ERROR_ROW(ERROR_PATH_NOT_FOUND),       KOLVAR_ERROR_ROW(ERROR_ACCESS_DENIED),
      KOLVAR_ERROR_ROW(ERROR_INVALID_HANDLE),       KOLVAR_ERROR_ROW(ERROR_NOT_ENOUGH_MEMORY),
      KOLVAR_ERROR_ROW(ERROR_INVALID_DRIVE),        KOLVAR_ERROR_ROW(ERROR_WRITE_PROTECT),
      KOLVAR_ERROR_ROW(ERROR_NOT_READY),            KOLVAR_ERROR_ROW(ERROR_SHARING_VIOLATION),
      KOLVAR_ERROR_ROW(ERROR_LOCK_VIOLATION),       KOLVAR_ERROR_ROW(ERROR_NOT_SUPPORTED),
      KOLVAR_ERROR_ROW(ERROR_REM_NOT_LIST),         KOLVAR_ERROR_ROW(ERROR_BAD_NETPATH),
      KOLVAR_ERROR_ROW(ERROR_UNEXP_NET_ERR),        KOLVAR_ERROR_ROW(ERROR_NETNAME_DELETED),
      KOLVAR_ERROR_ROW(ERROR_NETWORK_ACCESS_DENIED), KOLVAR_ERROR_ROW(ERROR_BAD_NET_NAME),
      KOLVAR_ERROR_ROW(ERROR_INVALID_PARAMETER),    KOLVAR_ERROR_ROW(ERROR_INVALID_NAME),
      KOLVAR_ERROR_ROW(ERROR_PROC_NOT_FOUND),       KOLVAR_ERROR_ROW(ERROR_BAD_PATHNAME),
      KOLVAR_ERROR_ROW(ERROR_FILENAME_EXCED_RANGE),
      KOLVAR_ERROR_ROW(ERROR_DIRECTORY),            KOLVAR_ERROR_ROW(ERROR_DELETE_PENDING),
      KOLVAR_ERROR_ROW(ERROR_UNRECOGNIZED_VOLUME),  KOLVAR_ERROR_ROW(ERROR_IO_DEVICE),
      KOLVAR_ERROR_ROW(ERROR_USER_MAPPED_FILE),     KOLVAR_ERROR_ROW(ERROR_NETWORK_UNREACHABLE),
      KOLVAR_ERROR_ROW(ERROR_CANT_ACCESS_FILE),     KOLVAR_ERROR_ROW(ERROR_CANT_RESOLVE_FILENAME),
      KOLVAR_ERROR_ROW(ERROR_EVENTLOG_FILE_CORRUPT), KOLVAR_ERROR_ROW(ERROR_EVENTLOG_CANT_START),
      KOLVAR_ERROR_ROW(ERROR_LOG_FILE_FULL),        KOLVAR_ERROR_ROW(RPC_S_SERVER_UNAVAILABLE),
      KOLVAR_ERROR_ROW(ERROR_NOT_A_REPARSE_POINT),
      // MinGW-w64's headers lack it; 448 in the Windows SDK's winerror.h.
      {448, "ERROR_UNTRUSTED_MOUNT_POINT"},
  };
  // clang-format on
#undef KOLVAR_ERROR_ROW
  for (const auto& row : rows) {
    const char* named = SystemErrorName(row.code);
    EXPECT_STREQ(named, row.name) << row.code;
  }
}

// The process as the redirection guard asks about it. Wine 8 says every
// process is elevated, Wine 10 that none is; Wine takes any mitigation
// policy. The Windows runners run the tests elevated, and Windows' answer
// to the policy depends on its build.
TEST(Win32Process, AnswersForTheRunningProcess) {
  Win32Process process;
  const std::optional<bool> elevated = process.Elevated();
  ASSERT_TRUE(elevated.has_value()) << "every Windows since Vista says";
  if (test::UnderWine()) {
    ASSERT_TRUE(process.CanSetMitigationPolicy());
    EXPECT_EQ(process.EnforceRedirectionTrust(), kErrorSuccess);
  }
}

}  // namespace
}  // namespace kolvar
