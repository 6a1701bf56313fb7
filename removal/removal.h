// Kolvar's job: pick the target from the command line, clear its read-only
// attribute and remove it. Nothing is reported; callers end the process with
// exit code 0 whatever happens here.
#pragma once

#include <optional>
#include <string_view>

#include "removal/file_system.h"

namespace kolvar {

// Argument 1 of the command line, when there is one, it is not blank, and it
// names an existing file (links followed). The path comes back untrimmed.
std::optional<PathText> RemovalTarget(FileSystem& fs, std::u16string_view command_line);

// Takes the read-only bit away from the file the path leads to. False only
// when an error was raised on the way (nothing has been written then).
bool ClearReadOnly(FileSystem& fs, const PathText& path);

// Removes the named entry after clearing its read-only bit; does nothing when
// the entry is no longer a file or the clearing raised an error.
void DeleteNamedFile(FileSystem& fs, const PathText& path);

}  // namespace kolvar
