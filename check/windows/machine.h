// The facts of this machine, and its files and registry as KolvarCheck's
// checks read them: the report's header and the small reads each check needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/windows_api.h"

namespace kolvar::check {

std::u16string FolderOf(const std::u16string& path);
std::u16string FullPath(const std::u16string& path);
bool IsFile(const std::u16string& path);
std::optional<std::vector<unsigned char>> ReadBytes(const std::u16string& path);
bool WriteBytes(const std::u16string& path, const std::string& bytes);

// A string value in the 64-bit view where there is one; REG_EXPAND_SZ expanded.
std::optional<std::u16string> RegistryString(HKEY root, const wchar_t* key, const wchar_t* value);

// "10.0 build 19045 (Windows 10 Pro)", ", under Wine" where it is Wine.
std::string WindowsVersion();
bool WindowsIs64Bit();
// True under Wine (its ntdll names its version), which keeps no event log.
bool UnderWine();
// "C:\ NTFS, local fixed": the volume holding `folder`.
std::string FileSystemOf(const std::u16string& folder);
// The roots of the local fixed volumes ("C:\\", "D:\\"), in drive order.
std::vector<std::u16string> FixedVolumes();
// Whether a root is Wine's view of the Unix root (its Z:), where nothing of
// KolvarCheck's may go.
bool IsUnixRootUnderWine(const std::u16string& root);
std::string ComputerName();
std::string Account();
// "2027-01-04T02:50:00Z"
std::string NowUtc();

}  // namespace kolvar::check
