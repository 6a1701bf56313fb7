#include "removal/windows/win32_file_system.h"

#include <vector>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar {
namespace {

using win32::FromWide;
using win32::Kernel32Function;
using win32::Wide;

// The seam names the system's numbers itself, so the rules and the tests stay
// portable; they must be the system's own.
static_assert(kAttrReadOnly == FILE_ATTRIBUTE_READONLY);
static_assert(kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kAttrReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kInvalidAttributes == INVALID_FILE_ATTRIBUTES);
static_assert(kErrorSuccess == ERROR_SUCCESS);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorInvalidName == ERROR_INVALID_NAME);
static_assert(kErrorDeletePending == ERROR_DELETE_PENDING);
static_assert(kVolumeSupportsReparsePoints == FILE_SUPPORTS_REPARSE_POINTS);

win32::ScopedFile OpenForRead(const PathText& path, BackupSemantics backup) {
  const DWORD flags = backup == BackupSemantics::kWith ? FILE_FLAG_BACKUP_SEMANTICS : 0;
  return win32::ScopedFile(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, flags, nullptr));
}

// The failure of the system call just made, as GetLastError reports it.
SystemFailure LastError() { return SystemFailure{::GetLastError()}; }

// GetFinalPathNameByHandleW exists from Windows Vista on; the program also
// starts on older systems, where link resolution never gets this far.
// Looked up on each call: a function-local static would need the C++
// runtime's guard, whose lock newer MinGW-w64 runtimes (GCC 13 on) build on
// Vista's condition variables.
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

FinalPathFunction FinalPathApi() {
  return Kernel32Function<FinalPathFunction>("GetFinalPathNameByHandleW");
}

// WOW64 file-system redirection turned off for the calling thread while this
// lives, where it is on: only in a 32-bit program on 64-bit Windows. The two
// functions are looked up at run time, as Windows 2000 and 32-bit Windows XP
// lack them (on each use, as FinalPathApi); a 64-bit program is never
// redirected and does nothing here.
class RedirectionOff {
 public:
  RedirectionOff() {
#if !defined(_WIN64)
    const auto disable = Kernel32Function<DisableFunction>("Wow64DisableWow64FsRedirection");
    if (disable != nullptr) off_ = disable(&previous_) != FALSE;
#endif
  }
  ~RedirectionOff() {
#if !defined(_WIN64)
    if (!off_) return;
    win32::KeepingLastError([this] {
      const auto revert = Kernel32Function<RevertFunction>("Wow64RevertWow64FsRedirection");
      if (revert != nullptr) revert(previous_);
    });
#endif
  }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
#if !defined(_WIN64)
  using DisableFunction = BOOL(WINAPI*)(PVOID*);
  using RevertFunction = BOOL(WINAPI*)(PVOID);
  PVOID previous_ = nullptr;
  bool off_ = false;
#endif
};

}  // namespace

SystemResult<AttributeWord> Win32FileSystem::QueryAttributes(const PathText& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return attributes;
}

SystemResult<AttributeWord> Win32FileSystem::FindFirstAttributes(const PathText& path) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFind search(::FindFirstFileW(Wide(path), &data));
  if (!search) return LastError();
  return data.dwFileAttributes;
}

SystemError Win32FileSystem::ProbeOpenForRead(const PathText& path, BackupSemantics backup) {
  const win32::ScopedFile file = OpenForRead(path, backup);
  return file ? kErrorSuccess : ::GetLastError();
}

SystemResult<PathText> Win32FileSystem::FinalPathOfOpened(const PathText& path,
                                                          BackupSemantics backup) {
  const FinalPathFunction final_path = FinalPathApi();
  if (final_path == nullptr) return SystemFailure{ERROR_PROC_NOT_FOUND};
  const win32::ScopedFile file = OpenForRead(path, backup);
  if (!file) return LastError();

  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        final_path(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_NT);
    if (length == 0) return LastError();
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length + 1);  // too small: length is the size needed
  }
}

SystemResult<PathText> Win32FileSystem::DeviceOfDrive(char16_t letter) {
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  wchar_t device[MAX_PATH + 1];
  if (::QueryDosDeviceW(drive, device, MAX_PATH + 1) == 0) return LastError();
  return FromWide(device);  // the first of the names listed
}

SystemResult<VolumeFlags> Win32FileSystem::QueryVolume(const PathText& root) {
  DWORD flags = 0;
  if (!::GetVolumeInformationW(Wide(root), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return LastError();
  }
  return flags;
}

SystemError Win32FileSystem::SetAttributes(const PathText& path, AttributeWord attributes) {
  return ::SetFileAttributesW(Wide(path), attributes) ? kErrorSuccess : ::GetLastError();
}

SystemResult<AttributeWord> Win32FileSystem::QueryTargetAttributes(const PathText& target) {
  const RedirectionOff redirection_off;
  return QueryAttributes(target);
}

SystemError Win32FileSystem::SetTargetAttributes(const PathText& target, AttributeWord attributes) {
  const RedirectionOff redirection_off;
  return SetAttributes(target, attributes);
}

SystemError Win32FileSystem::DeleteEntry(const PathText& path) {
  return ::DeleteFileW(Wide(path)) ? kErrorSuccess : ::GetLastError();
}

SystemVersion Win32FileSystem::Version() {
  const DWORD version = ::GetVersion();
  return {LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version))};
}

}  // namespace kolvar
