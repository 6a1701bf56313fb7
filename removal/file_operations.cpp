#include "removal/file_operations.h"

#include <string>

namespace kolvar {
namespace {

bool Has(AttributeWord attributes, AttributeWord bit) { return (attributes & bit) != 0; }

// The attribute word as GetFileAttributesW gives it: kInvalidAttributes when
// the query fails. With every bit set, a failed query reads as a link.
AttributeWord RawAttributes(FileSystem& fs, const PathText& path) {
  return fs.QueryAttributes(path).value_or(kInvalidAttributes);
}

// A directory opens only with backup semantics.
BackupSemantics BackupSemanticsFor(AttributeWord attributes) {
  return Has(attributes, kAttrDirectory) ? BackupSemantics::kWith : BackupSemantics::kWithout;
}

// Final paths longer than this give no name.
constexpr std::size_t kMaxFinalPath = 259;

// Replaces the device part of a final path ("\Device\HarddiskVolume2") with
// the drive letter that leads to that device; empty when none does.
PathText ToDriveLetterPath(FileSystem& fs, const PathText& final_path) {
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    const SystemResult<PathText> device = fs.DeviceOfDrive(letter);
    if (!device || device->empty()) continue;
    const std::size_t n = device->size();
    if (final_path.compare(0, n, *device) != 0) continue;
    if (final_path.size() > n && final_path[n] != u'\\') continue;  // "Volume1" vs "Volume10"
    PathText name{letter, u':'};
    name.append(final_path, n, PathText::npos);
    return name;
  }
  return {};
}

// Throws unless the path is still an existing file or directory and its
// volume root can be queried; true when that volume supports reparse points.
bool VolumeSupportsLinks(FileSystem& fs, const PathText& path) {
  if (!FileExists(fs, path) && !DirectoryExists(fs, path)) {
    throw VolumeCheckError(kErrorSuccess);
  }
  const SystemResult<VolumeFlags> volume = fs.QueryVolume(VolumeRootOf(path));
  if (!volume) throw VolumeCheckError(volume.error());
  return Has(*volume, kVolumeSupportsReparsePoints);
}

// The name an attribute operation works on: the link's target when the
// path's own attributes show a link (a failed query counts) and resolution
// gives a name, otherwise nothing.
std::optional<PathText> TargetIfLink(FileSystem& fs, const PathText& path) {
  if (!Has(RawAttributes(fs, path), kAttrReparsePoint)) return std::nullopt;
  return ResolveLink(fs, path);
}

// "\\?\UNC\" or "\\.\UNC\" at the start, "UNC" in any case, as the system reads it.
bool IsLongUncName(const PathText& path) {
  if (path.size() < 8 || (path[2] != u'?' && path[2] != u'.') || path[3] != u'\\') return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char16_t c = path[4 + i];
    if ((c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c) != u"UNC"[i]) return false;
  }
  return path[7] == u'\\';
}

}  // namespace

VolumeCheckError::VolumeCheckError(SystemError error)
    : std::runtime_error(error == kErrorSuccess ? "entry changed before the volume check"
                                                : "volume root cannot be queried"),
      error_(error) {}

EntryCheck CheckEntry(FileSystem& fs, const PathText& path, Links links) {
  const SystemResult<AttributeWord> query = fs.QueryAttributes(path);
  if (!query) {
    switch (query.error()) {
      case kErrorFileNotFound:
      case kErrorPathNotFound:
      case kErrorInvalidName:
        return {EntryKind::kNotFound, query.error()};
      default: {
        // Attributes can be unreadable for a file that exists, e.g. one the
        // system holds open with no sharing at all; the search still lists it.
        const SystemResult<AttributeWord> found = fs.FindFirstAttributes(path);
        if (!found) return {EntryKind::kNotListed, query.error()};
        return {Has(*found, kAttrDirectory) ? EntryKind::kDirectory : EntryKind::kFile};
      }
    }
  }
  if (!Has(*query, kAttrReparsePoint)) {
    return {Has(*query, kAttrDirectory) ? EntryKind::kDirectory : EntryKind::kFile};
  }
  if (links == Links::kDoNotFollow) return {EntryKind::kFile};
  if (Has(*query, kAttrDirectory)) return {EntryKind::kLinkToDirectory};
  // Opening follows the link: a target that is gone does not open.
  const SystemError error = fs.ProbeOpenForRead(path, BackupSemantics::kWithout);
  if (error == kErrorSuccess || error == kErrorSharingViolation) return {EntryKind::kFile};
  return {EntryKind::kTargetDoesNotOpen, error};
}

bool FileExists(FileSystem& fs, const PathText& path, Links links) {
  return CheckEntry(fs, path, links).kind == EntryKind::kFile;
}

bool DirectoryExists(FileSystem& fs, const PathText& path) {
  const SystemResult<AttributeWord> query = fs.QueryAttributes(path);
  if (!query || !Has(*query, kAttrDirectory)) return false;
  if (!Has(*query, kAttrReparsePoint)) return true;
  // A directory link counts only when its target can still be reached.
  const SystemError error = fs.ProbeOpenForRead(path, BackupSemantics::kWith);
  return error == kErrorSuccess || error == kErrorSharingViolation;
}

PathText VolumeRootOf(const PathText& path) {
  if (path.size() >= 2 && path[1] == u':') return PathText{path[0], u':', u'\\'};
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    // "\\server\share\" ends at the fourth backslash; the same share named
    // "\\?\UNC\server\share\" (or "\\.\UNC\...") two further on.
    const std::size_t root_backslashes = IsLongUncName(path) ? 6 : 4;
    std::size_t backslashes = 0;
    std::size_t end = 0;
    for (; end < path.size(); ++end) {
      if (path[end] == u'\\' && ++backslashes == root_backslashes) break;
    }
    PathText root = path.substr(0, end);
    if (root.back() != u'\\') root += u'\\';
    return root;
  }
  return u"\\";
}

std::optional<PathText> ResolveLink(FileSystem& fs, const PathText& path) {
  if (fs.Version().major < 6) return std::nullopt;
  if (!FileExists(fs, path, Links::kDoNotFollow)) return std::nullopt;
  if (!VolumeSupportsLinks(fs, path)) return std::nullopt;

  const SystemResult<AttributeWord> query = fs.QueryAttributes(path);
  if (!query || !Has(*query, kAttrReparsePoint)) return std::nullopt;
  const SystemResult<PathText> final_path = fs.FinalPathOfOpened(path, BackupSemanticsFor(*query));
  if (!final_path || final_path->empty() || final_path->size() > kMaxFinalPath) {
    return std::nullopt;
  }
  return ToDriveLetterPath(fs, *final_path);
}

AttributeWord ReadAttributes(FileSystem& fs, const PathText& path) {
  const AttributeWord attributes = RawAttributes(fs, path);
  if (!Has(attributes, kAttrReparsePoint)) return attributes;
  const std::optional<PathText> target = ResolveLink(fs, path);
  if (!target || target->empty()) return kInvalidAttributes;
  return fs.QueryTargetAttributes(*target).value_or(kInvalidAttributes);
}

SystemError WriteAttributes(FileSystem& fs, const PathText& path, AttributeWord attributes) {
  const std::optional<PathText> target = TargetIfLink(fs, path);
  if (!target) return fs.SetAttributes(path, attributes);
  // No drive letter leads to the target: there is nothing to write to.
  if (target->empty()) return kErrorPathNotFound;
  return fs.SetTargetAttributes(*target, attributes);
}

}  // namespace kolvar
