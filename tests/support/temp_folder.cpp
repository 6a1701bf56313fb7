#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include "tests/support/narrow.h"
#include "win32/unique_handle.h"

namespace kolvar::test {
namespace {

// With this prefix, paths longer than MAX_PATH work too.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

void Collect(const std::wstring& root, const std::wstring& relative,
             std::map<std::wstring, DWORD>& out) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = root + (relative.empty() ? L"" : L"\\" + relative) + L"\\*";
  win32::ScopedFind search(::FindFirstFileW(Long(pattern).c_str(), &data));
  if (!search) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
    out[child] = data.dwFileAttributes;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Collect(root, child, out);
    }
  } while (::FindNextFileW(search.get(), &data));
}

void RemoveTree(const std::wstring& path) {
  std::map<std::wstring, DWORD> entries;
  Collect(path, L"", entries);
  // Deepest first: reverse order lists children before their folders.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::wstring full = Long(path + L"\\" + it->first);
    ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (it->second & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryW(full.c_str());
    } else {
      ::DeleteFileW(full.c_str());
    }
  }
  ::RemoveDirectoryW(Long(path).c_str());
}

}  // namespace

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  // TEMP may be given in 8.3 names (C:\Users\RUNNER~1\...); the final paths
  // that tests compare with come back in full.
  wchar_t full[MAX_PATH + 1];
  const DWORD full_length = ::GetLongPathNameW(temp, full, MAX_PATH + 1);
  std::wstring base = full_length != 0 && full_length <= MAX_PATH ? std::wstring(full, full_length)
                                                                  : std::wstring(temp, length);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  static unsigned counter = 0;
  for (;;) {
    path_ = base + L"\\kolvar-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a temporary folder";
      break;
    }
  }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void TempFolder::AddFolder(const std::wstring& name) const {
  std::wstring::size_type slash = 0;
  while ((slash = name.find(L'\\', slash + 1)) != std::wstring::npos) {
    ::CreateDirectoryW(Long(*this / name.substr(0, slash)).c_str(), nullptr);
  }
  ::CreateDirectoryW(Long(*this / name).c_str(), nullptr);
}

void TempFolder::AddFile(const std::wstring& name, DWORD attributes) const {
  const auto slash = name.rfind(L'\\');
  if (slash != std::wstring::npos) AddFolder(name.substr(0, slash));
  const std::wstring full = Long(*this / name);
  {
    win32::ScopedFile file(::CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << "cannot create " << Narrow(full);
    DWORD written = 0;
    ::WriteFile(file.get(), "kolvar", 6, &written, nullptr);
  }
  ASSERT_TRUE(::SetFileAttributesW(full.c_str(), attributes));
}

bool TempFolder::AddLink(const std::wstring& name, const std::wstring& target,
                         bool to_directory) const {
  const std::wstring link = *this / name;
  const DWORD kind = to_directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Without administrator rights, Windows 10 makes links in developer mode
  // when asked to; older systems refuse that flag.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(), kind);
  }
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

win32::ScopedFile TempFolder::HoldOpen(const std::wstring& name, DWORD sharing,
                                       DWORD access) const {
  return win32::ScopedFile(
      ::CreateFileW((*this / name).c_str(), access, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
}

std::map<std::wstring, DWORD> TempFolder::Snapshot() const {
  std::map<std::wstring, DWORD> entries;
  Collect(path_, L"", entries);
  return entries;
}

}  // namespace kolvar::test
