// A scratch folder for tests on real files, removed with everything in it
// when the test ends.
#pragma once

#include <map>
#include <string>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's full path, without a trailing backslash.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  // Creates a file (and any folders it needs) with the given attributes.
  void AddFile(const std::wstring& name, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) const;
  void AddFolder(const std::wstring& name) const;
  // Makes a symbolic link at `name` that leads to `target`, a full path.
  // False when no link is there afterwards: too few rights, or Wine, whose
  // call reports success and makes nothing.
  bool AddLink(const std::wstring& name, const std::wstring& target, bool to_directory) const;

  // Opens the file with `access` (by default for reading) and holds it open
  // while the handle lives, sharing what `sharing` allows: by default others
  // may read and write it but not remove it. An invalid handle when it does
  // not open.
  win32::ScopedFile HoldOpen(const std::wstring& name,
                             DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE,
                             DWORD access = GENERIC_READ) const;

  // Every entry below the folder, by relative name, with its attributes.
  std::map<std::wstring, DWORD> Snapshot() const;

 private:
  std::wstring path_;
};

}  // namespace kolvar::test
