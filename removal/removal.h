// Kolvar's job: pick the target from the command line, clear its read-only
// attribute and remove it. Nothing is reported; callers end the process with
// exit code 0 whatever happens here. Each step can note what it decided in a
// RunTrace, which changes nothing it does.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "removal/file_system.h"
#include "removal/run_trace.h"

namespace kolvar {

// Argument 1 of the command line, when there is one, it is not blank, and it
// names an existing file (links followed). The path comes back untrimmed.
std::optional<PathText> RemovalTarget(FileSystem& fs, std::u16string_view command_line,
                                      RunTrace* trace = nullptr);

// Takes the read-only bit away from the file the path leads to. False only
// when an error was raised on the way (nothing has been written then).
bool ClearReadOnly(FileSystem& fs, const PathText& path, RunTrace* trace = nullptr);

// The step that clears the read-only bit before removal: ClearReadOnly, or
// the main form's method that calls it.
using ClearReadOnlyStep = std::function<bool(const PathText& path)>;

// Removes the named entry after the clearing step; does nothing when the
// entry is no longer a file or the step gives false (an error was raised).
void DeleteNamedFile(FileSystem& fs, const PathText& path, const ClearReadOnlyStep& clear_read_only,
                     RunTrace* trace = nullptr);

// The same with ClearReadOnly on the same file system as the clearing step.
void DeleteNamedFile(FileSystem& fs, const PathText& path, RunTrace* trace = nullptr);

}  // namespace kolvar
