#include "tests/support/fake_file_system.h"

#include <utility>

namespace kolvar::test {

FakeFileSystem::FakeFileSystem() {
  const VolumeFlags local_disk =
      kVolumeSupportsReparsePoints | kVolumeCasePreservedNames | kVolumeCaseSensitiveSearch;
  volumes.emplace(u"C:\\", local_disk);
  volumes.emplace(u"\\", local_disk);  // the current drive
  drives[u'C'] = u"\\Device\\HarddiskVolume1";
}

FakeEntry& FakeFileSystem::Add(const PathText& path, FakeEntry entry) {
  if (!entry.final_path && path.size() >= 2 && path[1] == u':') {
    entry.final_path = u"\\Device\\HarddiskVolume1" + path.substr(2);
  }
  return entries_[path] = entry;
}

FakeEntry& FakeFileSystem::Add(const PathText& path, AttributeWord attributes) {
  FakeEntry entry;
  entry.attributes = attributes;
  return Add(path, entry);
}

FakeEntry& FakeFileSystem::AddLink(const PathText& link, const PathText& target,
                                   AttributeWord link_bits) {
  FakeEntry entry;
  entry.attributes = kAttrArchive | kAttrReparsePoint | link_bits;
  entry.final_path = u"\\Device\\HarddiskVolume1" + target.substr(2);
  entry.link_target = target;
  return Add(link, entry);
}

void FakeFileSystem::BeforeNthCall(std::string call, int n, std::function<void()> action) {
  before_call = [call = std::move(call), n, action = std::move(action),
                 seen = 0](const std::string& made) mutable {
    if (made == call && ++seen == n) action();
  };
}

std::vector<std::string> FakeFileSystem::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  }
  return matching;
}

void FakeFileSystem::Log(const std::string& line) {
  if (before_call) before_call(line);
  calls.push_back(line);
}

PathText FakeFileSystem::Redirected(const PathText& path) const {
  static const PathText kSystem32 = u"c:\\windows\\system32";
  if (!redirects_system32 || path.size() < kSystem32.size()) return path;
  for (std::size_t i = 0; i < kSystem32.size(); ++i) {
    const char16_t c = path[i];
    if ((c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c) != kSystem32[i]) return path;
  }
  if (path.size() > kSystem32.size() && path[kSystem32.size()] != u'\\') return path;
  return u"C:\\Windows\\SysWOW64" + path.substr(kSystem32.size());
}

FakeEntry* FakeFileSystem::Find(const PathText& path) {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : &it->second;
}

SystemError FakeFileSystem::OpenError(const PathText& path, BackupSemantics backup) {
  const FakeEntry* entry = Find(Redirected(path));
  // Opening follows a link, so it fails while the target is gone.
  if (entry == nullptr || (entry->link_target && !Exists(*entry->link_target))) {
    return kErrorFileNotFound;
  }
  if (entry->open_error != kErrorSuccess) return entry->open_error;
  // As on Windows, a directory (a link's target, when it is one) opens only
  // with backup semantics.
  const FakeEntry& opened = entry->link_target ? *Find(*entry->link_target) : *entry;
  if ((opened.attributes & kAttrDirectory) && backup == BackupSemantics::kWithout) {
    return kErrorAccessDenied;
  }
  return kErrorSuccess;
}

SystemResult<AttributeWord> FakeFileSystem::Attributes(const PathText& found) {
  const FakeEntry* entry = Find(found);
  if (entry == nullptr) return SystemFailure{kErrorFileNotFound};
  if (entry->query_error != kErrorSuccess) return SystemFailure{entry->query_error};
  return entry->attributes;
}

SystemResult<AttributeWord> FakeFileSystem::QueryAttributes(const PathText& path) {
  Log("QueryAttributes " + Narrow(path));
  return Attributes(Redirected(path));
}

// The same system call, logged the same way; only the name is never redirected.
SystemResult<AttributeWord> FakeFileSystem::QueryTargetAttributes(const PathText& target) {
  Log("QueryAttributes " + Narrow(target));
  return Attributes(target);
}

SystemResult<AttributeWord> FakeFileSystem::FindFirstAttributes(const PathText& path) {
  Log("FindFirst " + Narrow(path));
  const FakeEntry* entry = Find(Redirected(path));
  if (entry == nullptr || entry->unlisted) return SystemFailure{kErrorFileNotFound};
  return entry->listed.value_or(entry->attributes);
}

SystemError FakeFileSystem::ProbeOpenForRead(const PathText& path, BackupSemantics backup) {
  Log("Open " + Narrow(path) + (backup == BackupSemantics::kWith ? " backup" : ""));
  return OpenError(path, backup);
}

SystemResult<PathText> FakeFileSystem::FinalPathOfOpened(const PathText& path,
                                                         BackupSemantics backup) {
  Log("FinalPath " + Narrow(path) + (backup == BackupSemantics::kWith ? " backup" : ""));
  const SystemError error = OpenError(path, backup);
  if (error != kErrorSuccess) return SystemFailure{error};
  const std::optional<PathText>& final_path = Find(Redirected(path))->final_path;
  if (!final_path) return SystemFailure{kErrorPathNotFound};
  return *final_path;
}

SystemResult<PathText> FakeFileSystem::DeviceOfDrive(char16_t letter) {
  auto it = drives.find(letter);
  if (it == drives.end()) return SystemFailure{kErrorFileNotFound};
  return it->second;
}

SystemResult<VolumeFlags> FakeFileSystem::QueryVolume(const PathText& root) {
  Log("QueryVolume " + Narrow(root));
  auto it = volumes.find(root);
  if (it == volumes.end()) return SystemFailure{kErrorPathNotFound};
  return it->second;
}

SystemError FakeFileSystem::Set(const PathText& found, AttributeWord attributes) {
  FakeEntry* entry = Find(found);
  if (entry == nullptr) return kErrorFileNotFound;
  if (entry->set_error != kErrorSuccess) return entry->set_error;
  entry->attributes = attributes;
  return kErrorSuccess;
}

SystemError FakeFileSystem::SetAttributes(const PathText& path, AttributeWord attributes) {
  Log("SetAttributes " + Narrow(path) + " " + std::to_string(attributes));
  return Set(Redirected(path), attributes);
}

SystemError FakeFileSystem::SetTargetAttributes(const PathText& target, AttributeWord attributes) {
  Log("SetAttributes " + Narrow(target) + " " + std::to_string(attributes));
  return Set(target, attributes);
}

SystemError FakeFileSystem::DeleteEntry(const PathText& path) {
  Log("Delete " + Narrow(path));
  const PathText found = Redirected(path);
  FakeEntry* entry = Find(found);
  if (entry == nullptr) return kErrorFileNotFound;
  if (entry->delete_error != kErrorSuccess) return entry->delete_error;
  // As on Windows, a read-only entry refuses to be deleted.
  if (entry->attributes & kAttrReadOnly) return kErrorAccessDenied;
  if (entry->removal_pending) {
    entry->query_error = *entry->removal_pending;
    return kErrorSuccess;
  }
  entries_.erase(found);
  return kErrorSuccess;
}

SystemVersion FakeFileSystem::Version() { return version; }

}  // namespace kolvar::test
