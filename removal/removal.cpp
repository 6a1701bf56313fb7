#include "removal/removal.h"

#include "removal/command_line.h"
#include "removal/file_operations.h"

namespace kolvar {

std::optional<PathText> RemovalTarget(FileSystem& fs, std::u16string_view command_line) {
  if (ArgumentCount(command_line) <= 0) return std::nullopt;
  PathText path = Argument(command_line, 1);
  // Trimming only decides blankness; the path itself stays as given.
  if (TrimControl(path).empty()) return std::nullopt;
  if (!FileExists(fs, path)) return std::nullopt;
  return path;
}

bool ClearReadOnly(FileSystem& fs, const PathText& path) {
  try {
    // A failed read has every bit set; it says nothing about the bit, so
    // nothing is written then.
    const AttributeWord first = ReadAttributes(fs, path);
    if (first == kInvalidAttributes || (first & kAttrReadOnly) == 0) return true;
    // Read again right before writing so only the read-only bit changes, and
    // stay away if someone else already cleared it.
    const AttributeWord current = ReadAttributes(fs, path);
    if (current == kInvalidAttributes || (current & kAttrReadOnly) == 0) return true;
    WriteAttributes(fs, path, current & ~kAttrReadOnly);  // a failed write still allows the attempt
  } catch (...) {
    return false;
  }
  return true;
}

void DeleteNamedFile(FileSystem& fs, const PathText& path,
                     const ClearReadOnlyStep& clear_read_only) {
  if (!FileExists(fs, path)) return;
  if (!clear_read_only(path)) return;
  fs.DeleteEntry(path);  // nothing is reported, so its error is not consulted
}

void DeleteNamedFile(FileSystem& fs, const PathText& path) {
  DeleteNamedFile(fs, path, [&fs](const PathText& named) { return ClearReadOnly(fs, named); });
}

}  // namespace kolvar
