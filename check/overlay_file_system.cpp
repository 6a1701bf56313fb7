#include "check/overlay_file_system.h"

#include <utility>

namespace kolvar::check {

OverlayFileSystem::OverlayFileSystem(FileSystem& real, OpenProbe& probe, Key key)
    : real_(real), probe_(probe), key_(std::move(key)) {}

OverlayFileSystem::Change* OverlayFileSystem::Find(const PathText& path) {
  const auto it = changes_.find(key_ ? key_(path) : path);
  return it == changes_.end() ? nullptr : &it->second;
}

// A removed name answers as a name that is not there; a written one with
// what was written, where the real entry still answers at all.
SystemResult<AttributeWord> OverlayFileSystem::Attributes(const PathText& path,
                                                          SystemResult<AttributeWord> real) {
  const Change* change = Find(path);
  if (change == nullptr) return real;
  if (change->gone) return SystemFailure{kErrorFileNotFound};
  if (change->attributes && real.ok()) return *change->attributes;
  return real;
}

bool OverlayFileSystem::OpensAGoneFile(const PathText& path, BackupSemantics backup) {
  if (gone_files_.empty()) return false;
  const SystemResult<PathText> opened = real_.FinalPathOfOpened(path, backup);
  return opened.ok() && gone_files_.count(*opened) != 0;
}

SystemError OverlayFileSystem::Write(const PathText& path, AttributeWord attributes,
                                     const SystemResult<AttributeWord>& now) {
  if (!now.ok() && now.error() == kErrorFileNotFound) return kErrorFileNotFound;
  const SystemError error = probe_.TryOpen(path, Access::kWriteAttributes, Sharing::kAll);
  if (error != kErrorSuccess) return error;
  changes_[key_ ? key_(path) : path].attributes = attributes;
  return kErrorSuccess;
}

SystemResult<AttributeWord> OverlayFileSystem::QueryAttributes(const PathText& path) {
  return Attributes(path, real_.QueryAttributes(path));
}

SystemResult<AttributeWord> OverlayFileSystem::FindFirstAttributes(const PathText& path) {
  return Attributes(path, real_.FindFirstAttributes(path));
}

SystemError OverlayFileSystem::ProbeOpenForRead(const PathText& path, BackupSemantics backup) {
  const Change* change = Find(path);
  if ((change != nullptr && change->gone) || OpensAGoneFile(path, backup)) {
    return kErrorFileNotFound;
  }
  return real_.ProbeOpenForRead(path, backup);
}

SystemResult<PathText> OverlayFileSystem::FinalPathOfOpened(const PathText& path,
                                                            BackupSemantics backup) {
  const Change* change = Find(path);
  if ((change != nullptr && change->gone) || OpensAGoneFile(path, backup)) {
    return SystemFailure{kErrorFileNotFound};
  }
  return real_.FinalPathOfOpened(path, backup);
}

SystemResult<PathText> OverlayFileSystem::DeviceOfDrive(char16_t letter) {
  return real_.DeviceOfDrive(letter);
}

SystemResult<VolumeFlags> OverlayFileSystem::QueryVolume(const PathText& root) {
  return real_.QueryVolume(root);
}

SystemError OverlayFileSystem::SetAttributes(const PathText& path, AttributeWord attributes) {
  return Write(path, attributes, QueryAttributes(path));
}

SystemResult<AttributeWord> OverlayFileSystem::QueryTargetAttributes(const PathText& target) {
  return Attributes(target, real_.QueryTargetAttributes(target));
}

SystemError OverlayFileSystem::SetTargetAttributes(const PathText& target,
                                                   AttributeWord attributes) {
  return Write(target, attributes, QueryTargetAttributes(target));
}

SystemError OverlayFileSystem::DeleteEntry(const PathText& path) {
  const Change* change = Find(path);
  if (change != nullptr && change->gone) return kErrorFileNotFound;
  DeleteProbe probe{path};
  probe.open_error = probe_.TryOpen(path, Access::kDelete, Sharing::kAll);
  if (probe.open_error == kErrorSuccess) {
    probe.held_elsewhere =
        probe_.TryOpen(path, Access::kDelete, Sharing::kNone) == kErrorSharingViolation;
  }
  last_delete_ = probe;
  if (probe.open_error != kErrorSuccess) return probe.open_error;
  // DeleteFileW refuses a read-only file, as the bit stands after any write.
  const SystemResult<AttributeWord> now = QueryAttributes(path);
  if (now.ok() && (*now & kAttrReadOnly) != 0) return kErrorAccessDenied;
  // While another program holds it open the name stays until that one closes it.
  if (probe.held_elsewhere) return kErrorSuccess;
  // A file, not a link, goes with its name: links to it lose their target.
  if ((now.value_or(0) & kAttrReparsePoint) == 0) {
    const SystemResult<PathText> file = real_.FinalPathOfOpened(path, BackupSemantics::kWithout);
    if (file.ok()) gone_files_.insert(*file);
  }
  changes_[key_ ? key_(path) : path].gone = true;
  return kErrorSuccess;
}

SystemVersion OverlayFileSystem::Version() { return real_.Version(); }

}  // namespace kolvar::check
