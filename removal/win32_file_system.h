// The real system behind Kolvar's file operations.
#pragma once

#include "removal/file_system.h"

namespace kolvar {

class Win32FileSystem final : public FileSystem {
 public:
  AttributeQuery QueryAttributes(const PathText& path) override;
  std::optional<AttributeWord> FindFirstAttributes(const PathText& path) override;
  SystemError ProbeOpenForRead(const PathText& path, bool backup_semantics) override;
  std::optional<PathText> FinalPathOfOpened(const PathText& path, bool backup_semantics) override;
  std::optional<PathText> DeviceOfDrive(char16_t letter) override;
  VolumeQuery QueryVolume(const PathText& root) override;
  SystemError SetAttributes(const PathText& path, AttributeWord attributes) override;
  bool DeleteEntry(const PathText& path) override;
  SystemVersion Version() override;
};

}  // namespace kolvar
