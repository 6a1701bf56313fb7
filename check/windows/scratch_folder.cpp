#include "check/windows/scratch_folder.h"

#include <cstring>
#include <vector>

#include "check/qualification.h"
#include "check/windows/console.h"
#include "win32/unique_handle.h"

namespace kolvar::check {

using Text = std::u16string;

namespace {

std::string U8(const Text& text) { return ToUtf8(text); }

}  // namespace

void RemoveTree(const Text& folder) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFind search(::FindFirstFileW(win32::Wide(folder + u"\\*"), &data));
  if (search) {
    do {
      const Text name = win32::FromWide(data.cFileName);
      if (name == u"." || name == u"..") continue;
      const Text path = folder + u"\\" + name;
      ::SetFileAttributesW(win32::Wide(path), FILE_ATTRIBUTE_NORMAL | (data.dwFileAttributes &
                                                                       FILE_ATTRIBUTE_DIRECTORY));
      const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (directory && !link) {
        RemoveTree(path);
      } else if (directory) {
        ::RemoveDirectoryW(win32::Wide(path));
      } else {
        ::DeleteFileW(win32::Wide(path));
      }
    } while (::FindNextFileW(search.get(), &data));
  }
  ::RemoveDirectoryW(win32::Wide(folder));
}

namespace {

void Snapshot(const Text& folder, const Text& prefix, std::map<Text, DWORD>& entries) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFind search(::FindFirstFileW(win32::Wide(folder + u"\\*"), &data));
  if (!search) return;
  do {
    const Text name = win32::FromWide(data.cFileName);
    if (name == u"." || name == u"..") continue;
    entries[prefix + name] = data.dwFileAttributes;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Snapshot(folder + u"\\" + name, prefix + name + u"\\", entries);
    }
  } while (::FindNextFileW(search.get(), &data));
}

}  // namespace

std::map<Text, DWORD> Snapshot(const Text& folder) {
  std::map<Text, DWORD> entries;
  Snapshot(folder, u"", entries);
  return entries;
}

std::set<std::string> Changes(const std::map<Text, DWORD>& before,
                              const std::map<Text, DWORD>& after) {
  std::set<std::string> changes;
  for (const auto& [name, attributes] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      changes.insert("gone: " + U8(name));
    } else if (it->second != attributes) {
      changes.insert("attributes " + Hex(attributes) + " -> " + Hex(it->second) + ": " + U8(name));
    }
  }
  for (const auto& [name, attributes] : after) {
    if (before.count(name) == 0) changes.insert("appeared: " + U8(name));
  }
  return changes;
}

std::string Listed(const std::set<std::string>& lines) {
  if (lines.empty()) return "nothing";
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

bool MakeFile(const Text& path, DWORD attributes) {
  win32::ScopedFile(::CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr))
      .reset();
  return ::SetFileAttributesW(win32::Wide(path), attributes) != FALSE;
}

// CreateSymbolicLinkW (Vista on), looked up at run time; unprivileged where
// developer mode allows it. False, with the reason, where no link is there
// afterwards (Wine reports success and makes none).
bool MakeLink(const Text& link, const Text& target, bool to_directory, std::string& why) {
  using CreateLinkFunction = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
  const auto create = win32::Kernel32Function<CreateLinkFunction>("CreateSymbolicLinkW");
  if (create == nullptr) {
    why = "this Windows has no CreateSymbolicLinkW";
    return false;
  }
  const DWORD flags = (to_directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
  if (!create(win32::Wide(link), win32::Wide(target), flags) &&
      !create(win32::Wide(link), win32::Wide(target), flags & ~DWORD{0x2})) {
    why = "this account may not make symbolic links (CreateSymbolicLinkW: error " +
          std::to_string(::GetLastError()) + ")";
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(link));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    why = "CreateSymbolicLinkW reported success and made no link (as Wine does)";
    return false;
  }
  return true;
}

namespace {

// FSCTL_SET_REPARSE_POINT as Microsoft's winioctl.h gives it,
// CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 41, METHOD_BUFFERED, FILE_SPECIAL_ACCESS):
// MinGW-w64's headers lack it.
constexpr DWORD kSetReparsePoint = (0x9 << 16) | (41 << 2);

// The reparse data of a mount point (REPARSE_DATA_BUFFER's
// MountPointReparseBuffer, in ntifs.h, which no program's headers carry):
// a header, then the two names, each ending in a null.
std::vector<BYTE> MountPointData(const Text& substitute, const Text& print) {
  const auto bytes = [](const Text& name) { return static_cast<WORD>(name.size() * 2); };
  const Text names = substitute + u'\0' + print + u'\0';
  const WORD fields[] = {0, bytes(substitute), static_cast<WORD>(bytes(substitute) + 2),
                         bytes(print)};
  const WORD data_length = static_cast<WORD>(sizeof fields + names.size() * 2);
  std::vector<BYTE> data(8 + data_length);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  std::memcpy(data.data() + 4, &data_length, 2);  // then 2 bytes reserved, zero
  std::memcpy(data.data() + 8, fields, sizeof fields);
  std::memcpy(data.data() + 8 + sizeof fields, names.data(), names.size() * 2);
  return data;
}

}  // namespace

bool MakeJunction(const Text& junction, const Text& target, std::string& why) {
  if (!::CreateDirectoryW(win32::Wide(junction), nullptr)) {
    why = "no folder for the junction (CreateDirectoryW: error " +
          std::to_string(::GetLastError()) + ")";
    return false;
  }
  // The substitute name is the target's NT path: \??\ before its full path.
  const Text full = target.compare(0, 4, u"\\\\?\\") == 0 ? target.substr(4) : target;
  const std::vector<BYTE> data = MountPointData(u"\\??\\" + full, full);
  DWORD error = ERROR_SUCCESS;
  {
    const win32::ScopedFile folder(
        ::CreateFileW(win32::Wide(junction), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    if (!folder.valid() ||
        !::DeviceIoControl(folder.get(), kSetReparsePoint, const_cast<BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr)) {
      error = ::GetLastError();
    }
  }
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(junction));
  if (error == ERROR_SUCCESS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return true;
  }
  why = error != ERROR_SUCCESS
            ? "no junction can be made here (FSCTL_SET_REPARSE_POINT: error " +
                  std::to_string(error) + ")"
            : "FSCTL_SET_REPARSE_POINT reported success and made no junction (as Wine does)";
  ::RemoveDirectoryW(win32::Wide(junction));
  return false;
}

}  // namespace kolvar::check
