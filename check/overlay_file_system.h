// KolvarCheck: asks what Kolvar would do, without doing it. This file: the
// file-system seam over the real one that never writes. A would-be attribute
// write or removal is kept in memory instead, over the real state, so each
// later call answers as it would after a real run.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "removal/file_system.h"

namespace kolvar::check {

// What a removal or attribute write would need, asked of the system by
// opening the entry with that access and closing it at once: the open is
// the test the system makes, and nothing is changed.
enum class Access {
  kDelete,           // DELETE, on the entry itself (a link, not its target)
  kWriteAttributes,  // FILE_WRITE_ATTRIBUTES
};
enum class Sharing {
  kAll,   // read, write and delete sharing: fails only where another holder refuses us
  kNone,  // no sharing: fails with a sharing violation while anyone else holds it open
          // (Windows grants exclusive access only with write access to the file,
          // as CreateFile's documentation says: an account without it may see
          // a holder where there is none)
};

class OpenProbe {
 public:
  virtual ~OpenProbe() = default;
  // kErrorSuccess when the entry opens so, else the open's error.
  virtual SystemError TryOpen(const PathText& path, Access access, Sharing sharing) = 0;
};

// What the removal's own open met: the last DeleteEntry's probes.
struct DeleteProbe {
  PathText path;
  SystemError open_error = kErrorSuccess;  // the open with full sharing
  bool held_elsewhere = false;             // it opens, but not without sharing
};

class OverlayFileSystem final : public FileSystem {
 public:
  // `key` names one entry the same way however a path spells it (the
  // Windows binding: the full path in upper case); by default the path as given.
  using Key = std::function<PathText(const PathText&)>;
  OverlayFileSystem(FileSystem& real, OpenProbe& probe, Key key = {});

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

  // The probes of the removal asked for since the last call, if any.
  std::optional<DeleteProbe> TakeLastDelete() { return std::exchange(last_delete_, std::nullopt); }

 private:
  // What a would-be run changed at one entry.
  struct Change {
    std::optional<AttributeWord> attributes;  // written
    bool gone = false;                        // removed, and no other holder keeps the name
  };
  Change* Find(const PathText& path);
  // Whether opening the path (which follows a link) would reach a file removed here.
  bool OpensAGoneFile(const PathText& path, BackupSemantics backup);
  SystemResult<AttributeWord> Attributes(const PathText& path, SystemResult<AttributeWord> real);
  SystemError Write(const PathText& path, AttributeWord attributes,
                    const SystemResult<AttributeWord>& now);

  FileSystem& real_;
  OpenProbe& probe_;
  Key key_;
  std::map<PathText, Change> changes_;
  // The final paths (device form) of the files removed here, so that a link
  // to one of them finds its target gone.
  std::set<PathText> gone_files_;
  std::optional<DeleteProbe> last_delete_;
};

}  // namespace kolvar::check
