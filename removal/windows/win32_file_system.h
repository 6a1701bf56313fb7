// The real system behind Kolvar's file operations.
#pragma once

#include "removal/file_system.h"

namespace kolvar {

class Win32FileSystem final : public FileSystem {
 public:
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
};

}  // namespace kolvar
