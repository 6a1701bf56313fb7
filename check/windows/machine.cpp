/*
 * Reads facts about the computer and does the small file and registry reads the checks are built
 * on. The functions keep no state between calls, so an answer reflects the machine at that moment.
 * Failure is told through the result: an empty optional, false, the path unchanged, or a text such
 * as "not known" that can go straight into a report. WindowsVersion draws on RegistryString and
 * UnderWine for its last parts.
 */
#include "check/windows/machine.h"

#include "check/qualification.h"
#include "check/windows/console.h"
#include "win32/unique_handle.h"

namespace kolvar::check {

using Text = std::u16string;

namespace {

std::string U8(const Text& text) { return ToUtf8(text); }

}  // namespace

// "C:\Tools\a.exe" gives "C:\Tools", without the trailing backslash. A name with no backslash
// comes back whole, because rfind's npos makes substr take everything.
Text FolderOf(const Text& path) { return path.substr(0, path.rfind(u'\\')); }

Text FullPath(const Text& path) {
  wchar_t full[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameW(win32::Wide(path), MAX_PATH * 4, full, nullptr);
  // A result as large as the buffer is the size that would have been needed, not a length written,
  // so the path is then returned as given.
  return length == 0 || length >= MAX_PATH * 4 ? path : win32::FromWide(full, length);
}

bool IsFile(const Text& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An empty optional means the file could not be opened; an empty file gives an empty vector
// instead. Sharing is for reading only, so the open fails while another process holds the file
// open for writing.
std::optional<std::vector<unsigned char>> ReadBytes(const Text& path) {
  const win32::ScopedFile file(::CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

bool WriteBytes(const Text& path, const std::string& bytes) {
  const win32::ScopedFile file(::CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // The full size is compared, not the DWORD passed to WriteFile, so a string too long for a DWORD
  // returns false instead of passing as written.
  return file &&
         ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

std::optional<Text> RegistryString(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const win32::ScopedRegistryKey owner(opened);
  wchar_t data[MAX_PATH * 2] = {};
  // Registry strings need not be stored with a terminator. Holding back one wchar_t of the zeroed
  // buffer guarantees one; a value that does not fit makes the query fail and gives nothing.
  DWORD size = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  if (::RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  Text text = win32::FromWide(data);
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[MAX_PATH * 2];
    const DWORD length = ::ExpandEnvironmentStringsW(data, expanded, MAX_PATH * 2);
    // The length counts the terminator and exceeds the buffer when the expansion does not fit; the
    // unexpanded text is then kept.
    if (length > 0 && length <= MAX_PATH * 2) text = win32::FromWide(expanded);
  }
  return text;
}

// The machine a PE file is built for, from its header; 0 when it is none.

std::string WindowsVersion() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion gives the real version, where GetVersionEx answers according to the program's
  // manifest. It is looked up at run time and returns 0 on success.
  const auto get_version = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version == nullptr || get_version(&info) != 0) return "not known";
  std::string text = std::to_string(info.dwMajorVersion) + "." +
                     std::to_string(info.dwMinorVersion) + " build " +
                     std::to_string(info.dwBuildNumber);
  if (info.szCSDVersion[0] != L'\0') text += " " + U8(win32::FromWide(info.szCSDVersion));
  if (const auto product = RegistryString(
          HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName")) {
    text += " (" + U8(*product) + ")";
  }
  if (UnderWine()) text += ", under Wine";
  return text;
}

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool WindowsIs64Bit() {
  // The native call matters in a 32-bit process on 64-bit Windows, where GetSystemInfo would
  // describe the emulated 32-bit processor.
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
         info.wProcessorArchitecture == 12;  // ARM64
}

std::string FileSystemOf(const Text& folder) {
  const Text root = folder.size() >= 3 && folder[1] == u':' ? folder.substr(0, 3) : u"\\";
  wchar_t name[64] = {};
  if (!::GetVolumeInformationW(win32::Wide(root), nullptr, 0, nullptr, nullptr, nullptr, name,
                               64)) {
    return U8(root) + " (its file system not known: error " + std::to_string(::GetLastError()) +
           ")";
  }
  const UINT type = ::GetDriveTypeW(win32::Wide(root));
  return U8(root) + " " + U8(win32::FromWide(name)) +
         (type == DRIVE_FIXED    ? ", local fixed"
          : type == DRIVE_REMOTE ? ", network"
                                 : "");
}

std::vector<Text> FixedVolumes() {
  std::vector<Text> roots;
  const DWORD drives = ::GetLogicalDrives();
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    // Bit 0 stands for A:, so a mask of 12 (4 + 8) means C: and D:.
    if ((drives & (DWORD{1} << (letter - u'A'))) == 0) continue;
    const Text root = {letter, u':', u'\\'};
    if (::GetDriveTypeW(win32::Wide(root)) == DRIVE_FIXED) roots.push_back(root);
  }
  return roots;
}

bool IsUnixRootUnderWine(const Text& root) {
  // Wine's own export, there only under Wine: a Unix path on the process heap.
  using UnixNameFunction = char*(CDECL*)(const wchar_t*);
  const auto unix_name = win32::Kernel32Function<UnixNameFunction>("wine_get_unix_file_name");
  if (unix_name == nullptr) return false;
  char* name = unix_name(win32::Wide(root));
  if (name == nullptr) return false;
  // The comparison is made before the HeapFree below, since the name belongs to this function and
  // is gone after it.
  const bool is_root = std::string(name) == "/";
  ::HeapFree(::GetProcessHeap(), 0, name);
  return is_root;
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return ::GetComputerNameW(name, &size) ? U8(win32::FromWide(name)) : "not known";
}

std::string Account() {
  wchar_t name[256];
  DWORD size = 256;
  return ::GetUserNameW(name, &size) ? U8(win32::FromWide(name)) : "not known";
}

std::string NowUtc() {
  // GetSystemTime gives UTC, not local time, which is what the closing "Z" promises.
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  return Digits(now.wYear, 4) + "-" + Digits(now.wMonth, 2) + "-" + Digits(now.wDay, 2) + "T" +
         Digits(now.wHour, 2) + ":" + Digits(now.wMinute, 2) + ":" + Digits(now.wSecond, 2) + "Z";
}

}  // namespace kolvar::check
