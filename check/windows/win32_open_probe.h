// The overlay's questions put to the real system: opens that only try, and
// the one spelling of a path the overlay keys its changes by.
#pragma once

#include "check/overlay_file_system.h"

namespace kolvar::check {

class Win32OpenProbe final : public OpenProbe {
 public:
  // CreateFileW with the access asked, OPEN_EXISTING, closed at once. The
  // removal's open is DeleteFileW's: on the entry itself, a link not followed.
  SystemError TryOpen(const PathText& path, Access access, Sharing sharing) override;
};

// The full path (GetFullPathNameW, against the current folder) in upper
// case: what Windows' file systems compare names by, near enough.
PathText FullPathKey(const PathText& path);

}  // namespace kolvar::check
