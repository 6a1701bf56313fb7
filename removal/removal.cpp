#include "removal/removal.h"

#include "removal/command_line.h"
#include "removal/file_operations.h"

namespace kolvar {
namespace {

// The outcome of a run whose existence test found no file.
Outcome LeftAloneAs(const EntryCheck& entry) {
  switch (entry.kind) {
    case EntryKind::kNotFound:
      return Outcome::kNotFound;
    case EntryKind::kDirectory:
      return Outcome::kDirectory;
    case EntryKind::kLinkToDirectory:
      return Outcome::kLinkToDirectory;
    case EntryKind::kTargetDoesNotOpen:
      // Only "not found" says the target is gone; any other error leaves a
      // target that may still be there.
      return entry.error == kErrorFileNotFound || entry.error == kErrorPathNotFound
                 ? Outcome::kTargetGone
                 : Outcome::kTargetDoesNotOpen;
    case EntryKind::kNotListed:
      return Outcome::kNotListed;
    case EntryKind::kFile:
      break;
  }
  return Outcome::kUndecided;
}

void Decide(RunTrace* trace, Outcome outcome, SystemError error = kErrorSuccess) {
  if (trace != nullptr) trace->Decide(outcome, error);
}

void NoteAttributes(RunTrace* trace, RunTrace::Attributes what, AttributeWord before = 0,
                    AttributeWord after = 0, SystemError write_error = kErrorSuccess) {
  if (trace == nullptr) return;
  trace->attributes = what;
  trace->attributes_before = before;
  trace->attributes_after = after;
  trace->write_error = write_error;
}

}  // namespace

std::optional<PathText> RemovalTarget(FileSystem& fs, std::u16string_view command_line,
                                      RunTrace* trace) {
  if (trace != nullptr) trace->command_line = command_line;
  if (ArgumentCount(command_line) <= 0) {
    Decide(trace, Outcome::kNoArgument);
    return std::nullopt;
  }
  PathText path = Argument(command_line, 1);
  if (trace != nullptr) trace->SetArgument(path);
  // Trimming only decides blankness; the path itself stays as given.
  if (TrimControl(path).empty()) {
    Decide(trace, Outcome::kBlank);
    return std::nullopt;
  }
  const EntryCheck entry = CheckEntry(fs, path);
  if (entry.kind != EntryKind::kFile) {
    Decide(trace, LeftAloneAs(entry), entry.error);
    return std::nullopt;
  }
  return path;
}

bool ClearReadOnly(FileSystem& fs, const PathText& path, RunTrace* trace) {
  try {
    // A failed read has every bit set; it says nothing about the bit, so
    // nothing is written then.
    const AttributeWord first = ReadAttributes(fs, path);
    if (first == kInvalidAttributes) {
      NoteAttributes(trace, RunTrace::Attributes::kUnreadable);
      return true;
    }
    if ((first & kAttrReadOnly) == 0) {
      NoteAttributes(trace, RunTrace::Attributes::kReadOnlyClear, first);
      return true;
    }
    // Read again right before writing so only the read-only bit changes, and
    // stay away if someone else already cleared it.
    const AttributeWord current = ReadAttributes(fs, path);
    if (current == kInvalidAttributes) {
      NoteAttributes(trace, RunTrace::Attributes::kUnreadable);
      return true;
    }
    if ((current & kAttrReadOnly) == 0) {
      NoteAttributes(trace, RunTrace::Attributes::kReadOnlyClear, current);
      return true;
    }
    const AttributeWord wanted = current & ~kAttrReadOnly;
    // A failed write still allows the removal to be attempted.
    const SystemError write_error = WriteAttributes(fs, path, wanted);
    NoteAttributes(trace,
                   write_error == kErrorSuccess ? RunTrace::Attributes::kChanged
                                                : RunTrace::Attributes::kWriteFailed,
                   current, wanted, write_error);
  } catch (const VolumeCheckError& error) {
    Decide(
        trace,
        error.error() == kErrorSuccess ? Outcome::kChangedBeforeCheck : Outcome::kVolumeCheckFailed,
        error.error());
    return false;
  } catch (...) {
    Decide(trace, Outcome::kNotCleared);
    return false;
  }
  return true;
}

void DeleteNamedFile(FileSystem& fs, const PathText& path, const ClearReadOnlyStep& clear_read_only,
                     RunTrace* trace) {
  if (!FileExists(fs, path)) {
    Decide(trace, Outcome::kNoLongerAFile);
    return;
  }
  if (!clear_read_only(path)) {
    // The step says why where it can; a step of another kind cannot.
    if (trace != nullptr && trace->outcome == Outcome::kUndecided) {
      trace->Decide(Outcome::kNotCleared);
    }
    return;
  }
  const SystemError error = fs.DeleteEntry(path);
  if (error != kErrorSuccess) {
    Decide(trace, Outcome::kNotRemoved, error);
    return;
  }
  // The removal succeeds while another program holds the file open with
  // delete sharing, yet the name stays until the last such holder closes it:
  // the name then still answers, or answers that its removal is pending.
  // Windows maps a pending removal to ERROR_ACCESS_DENIED for an attribute
  // read (ERROR_DELETE_PENDING elsewhere); a name just removed cannot deny
  // access for another reason, as a gone name answers "not found". One look.
  const SystemResult<AttributeWord> after = fs.QueryAttributes(path);
  if (after.ok() || after.error() == kErrorDeletePending || after.error() == kErrorAccessDenied) {
    Decide(trace, Outcome::kRemovalPending, after.error());
    return;
  }
  Decide(trace, Outcome::kRemoved);
}

void DeleteNamedFile(FileSystem& fs, const PathText& path, RunTrace* trace) {
  DeleteNamedFile(
      fs, path, [&fs, trace](const PathText& named) { return ClearReadOnly(fs, named, trace); },
      trace);
}

}  // namespace kolvar
