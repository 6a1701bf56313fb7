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
#include <utility>

namespace kolvar {

// A path exactly as the command line gave it: UTF-16, never trimmed or
// rewritten. Relative paths are resolved by the system.
using PathText = std::u16string;

// File attribute bits as the system reports them, named where the rules look
// at them: read-only, directory and reparse point.
using AttributeWord = std::uint32_t;
constexpr AttributeWord kAttrReadOnly = 0x1;
constexpr AttributeWord kAttrDirectory = 0x10;
constexpr AttributeWord kAttrReparsePoint = 0x400;
// What a failed attribute query returns: every bit set.
constexpr AttributeWord kInvalidAttributes = 0xFFFFFFFF;

// System error codes (GetLastError), named where the rules look at them.
using SystemError = std::uint32_t;
constexpr SystemError kErrorSuccess = 0;
constexpr SystemError kErrorFileNotFound = 2;
constexpr SystemError kErrorPathNotFound = 3;
constexpr SystemError kErrorAccessDenied = 5;
constexpr SystemError kErrorSharingViolation = 32;
constexpr SystemError kErrorInvalidName = 123;
constexpr SystemError kErrorDeletePending = 303;

// File-system flags of a volume (GetVolumeInformationW). The rules look only
// at the support for reparse points.
using VolumeFlags = std::uint32_t;
constexpr VolumeFlags kVolumeSupportsReparsePoints = 0x80;

// The program's error shapes, and when each is used:
// - SystemError: a system call that gives no value: kErrorSuccess, or the
//   call's GetLastError.
// - SystemResult<T>: a system call that gives a value: the value, or the
//   SystemError of the failed call.
// - VolumeCheckError (file_operations.h): raised where link resolution cannot
//   go on; the clearing step (ClearReadOnly) catches it, and anything else
//   raised on its way, and gives false.
// - form_stream::ReadResult and WriteResult: reading and writing a stored
//   form: the form or the stream, or a message saying why there is none.
// - framework::Exception and its kinds (EReadError, EResNotFound, EAbort):
//   raised where a form cannot be built or its creation handler fails; the
//   application reports them (HandleException), and the entry ends with exit
//   code 1 when the main form cannot be built.

// The failing half of a SystemResult: the system error of the failed call.
struct SystemFailure {
  SystemError error;
};

// What a call that asks the system for a value answers: the value, or the
// system error (GetLastError) of the failed call. Whether it holds a value
// decides ok(), not the error, which a failed call may even leave at 0.
// Converts from either half, so a call returns its value or a SystemFailure.
template <typename T>
class SystemResult {
 public:
  SystemResult(T value) : value_(std::move(value)) {}
  SystemResult(SystemFailure failure) : error_(failure.error) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; only when ok().
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  // The value, or `fallback` when the call failed.
  T value_or(T fallback) const { return value_.value_or(std::move(fallback)); }
  // The failed call's error; kErrorSuccess when ok().
  SystemError error() const { return error_; }

 private:
  std::optional<T> value_;
  SystemError error_ = kErrorSuccess;
};

// Whether CreateFileW opens with FILE_FLAG_BACKUP_SEMANTICS, which a directory
// needs to open at all.
enum class BackupSemantics { kWithout, kWith };

struct SystemVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

// Each call answers in one of two shapes: a call that asks for a value gives
// a SystemResult; a call that gives no value (a change, or an open that only
// tries whether the entry opens) gives a SystemError, kErrorSuccess when it
// worked.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // GetFileAttributesW; fails where the system gives kInvalidAttributes.
  virtual SystemResult<AttributeWord> QueryAttributes(const PathText& path) = 0;

  // FindFirstFileW then FindClose: the attributes of the first entry listed
  // for the name; fails when the search lists none.
  virtual SystemResult<AttributeWord> FindFirstAttributes(const PathText& path) = 0;

  // CreateFileW for reading with read sharing, existing entries only,
  // following links; closed again at once. Whether it opened: kErrorSuccess,
  // else the error.
  virtual SystemError ProbeOpenForRead(const PathText& path, BackupSemantics backup) = 0;

  // Opens the entry the same way, asks for the final path of the opened file
  // (GetFinalPathNameByHandleW) in the system's device form (e.g.
  // "\Device\HarddiskVolume2\dir\file") and closes it. Fails when the entry
  // does not open or has no final path.
  virtual SystemResult<PathText> FinalPathOfOpened(const PathText& path,
                                                   BackupSemantics backup) = 0;

  // QueryDosDeviceW on "X:": the device a drive letter leads to; fails when
  // the letter is not in use.
  virtual SystemResult<PathText> DeviceOfDrive(char16_t letter) = 0;

  // GetVolumeInformationW on a root such as "C:\" or "\\server\share\": the
  // volume's file-system flags.
  virtual SystemResult<VolumeFlags> QueryVolume(const PathText& root) = 0;

  // SetFileAttributesW.
  virtual SystemError SetAttributes(const PathText& path, AttributeWord attributes) = 0;

  // GetFileAttributesW and SetFileAttributesW on the name a link resolved to.
  // The system gave that name as the file's final path, so it is the file's
  // real name already: WOW64 file-system redirection, which sends a 32-bit
  // program's names under System32 to SysWOW64 on 64-bit Windows, is off
  // around the call.
  virtual SystemResult<AttributeWord> QueryTargetAttributes(const PathText& target) = 0;
  virtual SystemError SetTargetAttributes(const PathText& target, AttributeWord attributes) = 0;

  // DeleteFileW: removes the named entry itself (a link, not its target).
  virtual SystemError DeleteEntry(const PathText& path) = 0;

  // GetVersion, which cannot fail, so it answers with the plain value. It is
  // on this seam rather than beside it because link resolution asks it only
  // to learn whether FinalPathOfOpened's system call exists: it describes the
  // same system as the calls above, and a fake that plays an older system has
  // to answer both.
  virtual SystemVersion Version() = 0;
};

}  // namespace kolvar
