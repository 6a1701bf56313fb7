// The file operations Kolvar's removal rests on, with their exact contracts:
// the existence tests, the attribute read and write that follow links, and
// the link resolution they share.
#pragma once

#include <optional>
#include <stdexcept>

#include "removal/file_system.h"

namespace kolvar {

// Raised by the volume check of link resolution: the entry is no longer an
// existing file or directory, or its volume root cannot be queried.
class VolumeCheckError : public std::runtime_error {
 public:
  explicit VolumeCheckError(SystemError error);
  // The system error of the failed volume query; 0 when the entry changed.
  SystemError error() const { return error_; }

 private:
  SystemError error_;
};

enum class Links { kFollow, kDoNotFollow };

// What the existence test found at a path.
enum class EntryKind {
  kFile,               // an existing entry that is not a directory
  kNotFound,           // the attribute query says the name does not exist
  kDirectory,          // a directory, or an unreadable entry the search lists as one
  kLinkToDirectory,    // a link to a directory (links followed)
  kTargetDoesNotOpen,  // a link whose target does not open (links followed)
  kNotListed,          // attributes unreadable and the search lists nothing
};

struct EntryCheck {
  EntryKind kind;
  // The system error behind the answer: the attribute query's, or for a
  // link the open's; kErrorSuccess where none failed.
  SystemError error = kErrorSuccess;
};

// The existence test, saying why an entry is no file.
EntryCheck CheckEntry(FileSystem& fs, const PathText& path, Links links = Links::kFollow);

// True when the path names an existing entry that is not a directory. With
// links followed, a link counts only when its target opens (or is merely
// held open without read sharing); without, any link counts.
bool FileExists(FileSystem& fs, const PathText& path, Links links = Links::kFollow);

// True when the path names an existing directory, links followed.
bool DirectoryExists(FileSystem& fs, const PathText& path);

// The root the volume check queries for a path: "C:\" for "C:...", the
// "\\server\share\" part for a path that starts with two backslashes (the
// "\\?\UNC\server\share\" part for a share named in the long form, and
// "\\?\C:\" for a drive in it), and "\" (the current drive) for anything else.
PathText VolumeRootOf(const PathText& path);

// The drive-letter name of the file a link finally leads to. Nothing when
// the link cannot be resolved; an empty name when no drive letter leads to
// the target's volume. May raise VolumeCheckError.
std::optional<PathText> ResolveLink(FileSystem& fs, const PathText& path);

// Attributes of the file the path leads to (a link's target), or
// kInvalidAttributes. May raise VolumeCheckError.
AttributeWord ReadAttributes(FileSystem& fs, const PathText& path);

// Sets the attributes of the file the path leads to. 0 on success, else the
// system error. May raise VolumeCheckError.
SystemError WriteAttributes(FileSystem& fs, const PathText& path, AttributeWord attributes);

}  // namespace kolvar
