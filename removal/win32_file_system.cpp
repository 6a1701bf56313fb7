#include "removal/win32_file_system.h"

#include <vector>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar {
namespace {

using win32::FromWide;
using win32::Wide;

// The seam names the system's numbers itself, so the rules and the tests stay
// portable; they must be the system's own.
static_assert(kAttrReadOnly == FILE_ATTRIBUTE_READONLY);
static_assert(kAttrHidden == FILE_ATTRIBUTE_HIDDEN);
static_assert(kAttrSystem == FILE_ATTRIBUTE_SYSTEM);
static_assert(kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kAttrArchive == FILE_ATTRIBUTE_ARCHIVE);
static_assert(kAttrReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kInvalidAttributes == INVALID_FILE_ATTRIBUTES);
static_assert(kErrorSuccess == ERROR_SUCCESS);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorBadNetPath == ERROR_BAD_NETPATH);
static_assert(kErrorInvalidName == ERROR_INVALID_NAME);
static_assert(kVolumeCaseSensitiveSearch == FILE_CASE_SENSITIVE_SEARCH);
static_assert(kVolumeCasePreservedNames == FILE_CASE_PRESERVED_NAMES);
static_assert(kVolumeSupportsReparsePoints == FILE_SUPPORTS_REPARSE_POINTS);

win32::ScopedFile OpenForRead(const PathText& path, bool backup_semantics) {
  return win32::ScopedFile(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING,
                                         backup_semantics ? FILE_FLAG_BACKUP_SEMANTICS : 0,
                                         nullptr));
}

// GetFinalPathNameByHandleW exists from Windows Vista on; the program also
// starts on older systems, where link resolution never gets this far.
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

FinalPathFunction FinalPathApi() {
  static const FinalPathFunction function = reinterpret_cast<FinalPathFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                                               "GetFinalPathNameByHandleW")));
  return function;
}

}  // namespace

AttributeQuery Win32FileSystem::QueryAttributes(const PathText& path) {
  AttributeQuery query;
  query.attributes = ::GetFileAttributesW(Wide(path));
  if (query.attributes == INVALID_FILE_ATTRIBUTES) query.error = ::GetLastError();
  return query;
}

std::optional<AttributeWord> Win32FileSystem::FindFirstAttributes(const PathText& path) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFind search(::FindFirstFileW(Wide(path), &data));
  if (!search) return std::nullopt;
  return data.dwFileAttributes;
}

SystemError Win32FileSystem::ProbeOpenForRead(const PathText& path, bool backup_semantics) {
  const win32::ScopedFile file = OpenForRead(path, backup_semantics);
  return file ? kErrorSuccess : ::GetLastError();
}

std::optional<PathText> Win32FileSystem::FinalPathOfOpened(const PathText& path,
                                                           bool backup_semantics) {
  const FinalPathFunction final_path = FinalPathApi();
  if (final_path == nullptr) return std::nullopt;
  const win32::ScopedFile file = OpenForRead(path, backup_semantics);
  if (!file) return std::nullopt;

  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = final_path(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                    VOLUME_NAME_NT);
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length + 1);  // too small: length is the size needed
  }
}

std::optional<PathText> Win32FileSystem::DeviceOfDrive(char16_t letter) {
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  wchar_t device[MAX_PATH + 1];
  if (::QueryDosDeviceW(drive, device, MAX_PATH + 1) == 0) return std::nullopt;
  return FromWide(device);  // the first of the names listed
}

VolumeQuery Win32FileSystem::QueryVolume(const PathText& root) {
  VolumeQuery query;
  DWORD flags = 0;
  query.ok = ::GetVolumeInformationW(Wide(root), nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                     0) != FALSE;
  if (query.ok) {
    query.flags = flags;
  } else {
    query.error = ::GetLastError();
  }
  return query;
}

SystemError Win32FileSystem::SetAttributes(const PathText& path, AttributeWord attributes) {
  return ::SetFileAttributesW(Wide(path), attributes) ? kErrorSuccess : ::GetLastError();
}

bool Win32FileSystem::DeleteEntry(const PathText& path) {
  return ::DeleteFileW(Wide(path)) != FALSE;
}

SystemVersion Win32FileSystem::Version() {
  const DWORD version = ::GetVersion();
  return {LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version))};
}

}  // namespace kolvar
