// An in-memory file system behind the FileSystem seam: entries with the
// answers each raw call gives for them, volumes, drive letters, and a log of
// every call so tests can check what was and was not done.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "removal/file_system.h"
#include "tests/support/file_system_values.h"
#include "tests/support/narrow.h"

namespace kolvar::test {

struct FakeEntry {
  AttributeWord attributes = kAttrArchive;
  // When set, the attribute query fails with this error instead.
  SystemError query_error = kErrorSuccess;
  // What a directory search lists; defaults to the attributes.
  std::optional<AttributeWord> listed;
  bool unlisted = false;
  // Opening for read (which follows a link) fails with this error when set;
  // a directory, or a link to one, fails without backup semantics anyway.
  SystemError open_error = kErrorSuccess;
  // A link's target: opening the link fails while no entry is there.
  std::optional<PathText> link_target;
  // Final path of the opened file in device form; a plain file on drive C
  // gets "\Device\HarddiskVolume1" plus its path after "C:".
  std::optional<PathText> final_path;
  SystemError set_error = kErrorSuccess;
  // Removal fails with this error when set (and always while read-only).
  SystemError delete_error = kErrorSuccess;
  // Set for a file another program holds open with delete sharing: removal
  // succeeds, but the name stays until that holder closes it, and its
  // attribute query answers this error from then on (with kErrorSuccess, the
  // attributes as before).
  std::optional<SystemError> removal_pending;
};

class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();

  FakeEntry& Add(const PathText& path, FakeEntry entry = {});
  FakeEntry& Add(const PathText& path, AttributeWord attributes);
  // A symbolic link at `link` whose target is the entry at `target` (on C:).
  FakeEntry& AddLink(const PathText& link, const PathText& target, AttributeWord link_bits = 0);
  bool Exists(const PathText& path) const { return entries_.count(path) != 0; }
  // Takes an entry away without a call of the program, as another process could.
  void Remove(const PathText& path) { entries_.erase(path); }
  FakeEntry& At(const PathText& path) { return entries_.at(path); }

  // What each volume root answers; a root not listed fails with path not found.
  std::map<PathText, SystemResult<VolumeFlags>> volumes;
  std::map<char16_t, PathText> drives;
  SystemVersion version{10, 0};
  // Plays a 32-bit program on 64-bit Windows: every call that takes a name
  // given to the program finds a name under C:\Windows\System32 in
  // C:\Windows\SysWOW64 instead. (Windows exempts a few subfolders; the
  // fake redirects the whole folder.) The calls on a link's target do not.
  bool redirects_system32 = false;
  // Runs before each call with the call's log line; lets a test change the
  // entries between two calls, as another process could.
  std::function<void(const std::string&)> before_call;
  // Sets before_call to run `action` just before the `n`th call whose log
  // line is `call`, e.g. the fourth "QueryAttributes C:\\l".
  void BeforeNthCall(std::string call, int n, std::function<void()> action);
  std::vector<std::string> calls;

  // Calls whose log line starts with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  SystemResult<AttributeWord> QueryAttributes(const PathText& path) override;
  SystemResult<AttributeWord> FindFirstAttributes(const PathText& path) override;
  SystemError ProbeOpenForRead(const PathText& path, BackupSemantics backup) override;
  SystemResult<PathText> FinalPathOfOpened(const PathText& path, BackupSemantics backup) override;
  SystemResult<PathText> DeviceOfDrive(char16_t letter) override;
  SystemResult<VolumeFlags> QueryVolume(const PathText& root) override;
  SystemError SetAttributes(const PathText& path, AttributeWord attributes) override;
  SystemResult<AttributeWord> QueryTargetAttributes(const PathText& target) override;
  SystemError SetTargetAttributes(const PathText& target, AttributeWord attributes) override;
  SystemError DeleteEntry(const PathText& path) override;
  SystemVersion Version() override;

 private:
  void Log(const std::string& line);
  // The name the system finds for a name the program gave.
  PathText Redirected(const PathText& path) const;
  FakeEntry* Find(const PathText& path);
  SystemResult<AttributeWord> Attributes(const PathText& found);
  SystemError Set(const PathText& found, AttributeWord attributes);
  SystemError OpenError(const PathText& path, BackupSemantics backup);
  std::map<PathText, FakeEntry> entries_;
};

}  // namespace kolvar::test
