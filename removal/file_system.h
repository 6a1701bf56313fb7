// The narrow seam between Kolvar's removal rules and the operating system.
//
// Every call here is one raw system call (or a tight, handle-closing group of
// them). The rules built on top live in file_operations.h and are portable;
// the Win32 binding implements this for the real program and tests use an
// in-memory fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kolvar {

// A path exactly as the command line gave it: UTF-16, never trimmed or
// rewritten. Relative paths are resolved by the system.
using PathText = std::u16string;

// File attribute bits as the system reports them. The rules look at
// read-only, directory and reparse point; the others are named for the tests,
// which check that they pass through unchanged.
using AttributeWord = std::uint32_t;
constexpr AttributeWord kAttrReadOnly = 0x1;
constexpr AttributeWord kAttrHidden = 0x2;
constexpr AttributeWord kAttrSystem = 0x4;
constexpr AttributeWord kAttrDirectory = 0x10;
constexpr AttributeWord kAttrArchive = 0x20;
constexpr AttributeWord kAttrReparsePoint = 0x400;
// What a failed attribute query returns: every bit set.
constexpr AttributeWord kInvalidAttributes = 0xFFFFFFFF;

// System error codes (GetLastError) the rules look at, and the ones the
// tests make the system give.
using SystemError = std::uint32_t;
constexpr SystemError kErrorSuccess = 0;
constexpr SystemError kErrorFileNotFound = 2;
constexpr SystemError kErrorPathNotFound = 3;
constexpr SystemError kErrorAccessDenied = 5;
constexpr SystemError kErrorSharingViolation = 32;
constexpr SystemError kErrorBadNetPath = 53;
constexpr SystemError kErrorInvalidName = 123;

// File-system flags of a volume (GetVolumeInformationW). The rules look only
// at the support for reparse points; the case flags are named for the tests'
// volumes, which report them as most volumes do.
using VolumeFlags = std::uint32_t;
constexpr VolumeFlags kVolumeCaseSensitiveSearch = 0x1;
constexpr VolumeFlags kVolumeCasePreservedNames = 0x2;
constexpr VolumeFlags kVolumeSupportsReparsePoints = 0x80;

struct AttributeQuery {
  AttributeWord attributes = kInvalidAttributes;
  SystemError error = kErrorSuccess;  // meaningful only on failure
};

struct VolumeQuery {
  bool ok = false;
  VolumeFlags flags = 0;
  SystemError error = kErrorSuccess;
};

struct SystemVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // GetFileAttributesW, with GetLastError when it fails.
  virtual AttributeQuery QueryAttributes(const PathText& path) = 0;

  // FindFirstFileW then FindClose: the attributes of the first entry listed
  // for the name, or nothing when the search lists none.
  virtual std::optional<AttributeWord> FindFirstAttributes(const PathText& path) = 0;

  // CreateFileW for reading with read sharing, existing entries only,
  // following links (with backup semantics when asked, which a directory
  // needs); closed again at once. 0 when it opened, else the error.
  virtual SystemError ProbeOpenForRead(const PathText& path, bool backup_semantics) = 0;

  // Opens the entry the same way, asks for the final path of the opened file in the
  // system's device form (e.g. "\Device\HarddiskVolume2\dir\file") and
  // closes it. Nothing when the entry does not open or has no final path.
  virtual std::optional<PathText> FinalPathOfOpened(const PathText& path,
                                                    bool backup_semantics) = 0;

  // The device a drive letter leads to (QueryDosDeviceW on "X:"), or nothing
  // when the letter is not in use.
  virtual std::optional<PathText> DeviceOfDrive(char16_t letter) = 0;

  // GetVolumeInformationW on a root such as "C:\" or "\\server\share\".
  virtual VolumeQuery QueryVolume(const PathText& root) = 0;

  // SetFileAttributesW: 0 on success, else the system error.
  virtual SystemError SetAttributes(const PathText& path, AttributeWord attributes) = 0;

  // DeleteFileW: removes the named entry itself (a link, not its target).
  virtual bool DeleteEntry(const PathText& path) = 0;

  virtual SystemVersion Version() = 0;
};

}  // namespace kolvar
