#include "tests/support/fake_file_system.h"

namespace kolvar::testing {

FakeFileSystem::FakeFileSystem() {
  volumes[u"C:\\"] = {
      true, kVolumeSupportsReparsePoints | kVolumeCasePreservedNames | kVolumeCaseSensitiveSearch,
      kErrorSuccess};
  volumes[u"\\"] = volumes[u"C:\\"];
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

FakeEntry* FakeFileSystem::Find(const PathText& path) {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : &it->second;
}

SystemError FakeFileSystem::OpenError(const PathText& path) {
  const FakeEntry* entry = Find(path);
  // Opening follows a link, so it fails while the target is gone.
  if (entry == nullptr || (entry->link_target && !Exists(*entry->link_target))) {
    return kErrorFileNotFound;
  }
  return entry->open_error;
}

AttributeQuery FakeFileSystem::QueryAttributes(const PathText& path) {
  Log("QueryAttributes " + Narrow(path));
  const FakeEntry* entry = Find(path);
  if (entry == nullptr) return {kInvalidAttributes, kErrorFileNotFound};
  if (entry->query_error != kErrorSuccess) return {kInvalidAttributes, entry->query_error};
  return {entry->attributes, kErrorSuccess};
}

std::optional<AttributeWord> FakeFileSystem::FindFirstAttributes(const PathText& path) {
  Log("FindFirst " + Narrow(path));
  const FakeEntry* entry = Find(path);
  if (entry == nullptr || entry->unlisted) return std::nullopt;
  return entry->listed.value_or(entry->attributes);
}

SystemError FakeFileSystem::ProbeOpenForRead(const PathText& path, bool backup_semantics) {
  Log("Open " + Narrow(path) + (backup_semantics ? " backup" : ""));
  return OpenError(path);
}

std::optional<PathText> FakeFileSystem::FinalPathOfOpened(const PathText& path,
                                                          bool backup_semantics) {
  Log("FinalPath " + Narrow(path) + (backup_semantics ? " backup" : ""));
  if (OpenError(path) != kErrorSuccess) return std::nullopt;
  return Find(path)->final_path;
}

std::optional<PathText> FakeFileSystem::DeviceOfDrive(char16_t letter) {
  auto it = drives.find(letter);
  if (it == drives.end()) return std::nullopt;
  return it->second;
}

VolumeQuery FakeFileSystem::QueryVolume(const PathText& root) {
  Log("QueryVolume " + Narrow(root));
  auto it = volumes.find(root);
  if (it == volumes.end()) return {false, 0, kErrorPathNotFound};
  return it->second;
}

SystemError FakeFileSystem::SetAttributes(const PathText& path, AttributeWord attributes) {
  Log("SetAttributes " + Narrow(path) + " " + std::to_string(attributes));
  FakeEntry* entry = Find(path);
  if (entry == nullptr) return kErrorFileNotFound;
  if (entry->set_error != kErrorSuccess) return entry->set_error;
  entry->attributes = attributes;
  return kErrorSuccess;
}

bool FakeFileSystem::DeleteEntry(const PathText& path) {
  Log("Delete " + Narrow(path));
  FakeEntry* entry = Find(path);
  // As on Windows, a read-only entry refuses to be deleted.
  if (entry == nullptr || entry->delete_fails || (entry->attributes & kAttrReadOnly)) return false;
  entries_.erase(path);
  return true;
}

SystemVersion FakeFileSystem::Version() { return version; }

}  // namespace kolvar::testing
