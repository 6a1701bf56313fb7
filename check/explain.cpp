#include "check/explain.h"

#include "removal/removal.h"

namespace kolvar::check {
namespace {

std::u16string Ascii(const char* text) {
  std::u16string out;
  while (*text != '\0') out += static_cast<char16_t>(*text++);
  return out;
}

std::u16string Decimal(std::uint32_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// "error 32 ERROR_SHARING_VIOLATION", as the trace line names an error.
std::u16string ErrorText(SystemError error) {
  std::u16string text = u"error " + Decimal(error);
  if (const char* name = SystemErrorName(error)) text += u" " + Ascii(name);
  return text;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void Explain(OverlayFileSystem& fs, Explanation& explanation) {
  RunTrace& trace = explanation.trace;
  fs.TakeLastDelete();
  if (const auto target = RemovalTarget(fs, explanation.command_line, &trace)) {
    DeleteNamedFile(fs, *target, &trace);
  }
  explanation.removal = fs.TakeLastDelete();
}

std::u16string CommandLineFor(const PathText& path) { return u"Kolvar.exe \"" + path + u"\""; }

std::u16string Decision(const RunTrace& trace) {
  // The trace line of the same outcome with nothing else in it gives the
  // outcome's own words; with only what the line says after the details
  // (the run's circumstances, its command line), the line's ending. What
  // lies between is this run's details.
  const std::u16string prefix = u"Kolvar: ";
  const std::u16string tail = u"; command line: ";
  RunTrace bare;
  bare.outcome = trace.outcome;
  const std::u16string bare_line = TraceLine(bare);
  const std::u16string words =
      bare_line.substr(prefix.size(), bare_line.size() - prefix.size() - tail.size());
  RunTrace circumstances = trace;
  circumstances.argument.reset();
  circumstances.error = kErrorSuccess;
  circumstances.attributes = RunTrace::Attributes::kNotRead;
  const std::u16string ending = TraceLine(circumstances).substr(prefix.size() + words.size());
  const std::u16string line = TraceLine(trace);
  const std::u16string details = line.substr(
      prefix.size() + words.size(), line.size() - prefix.size() - words.size() - ending.size());

  const std::u16string left_alone = u"left alone: ";
  if (StartsWith(words, left_alone))
    return u"would leave alone: " + words.substr(left_alone.size()) + details;

  std::u16string would = u"would ";
  switch (trace.attributes) {
    case RunTrace::Attributes::kChanged:
      would += u"clear the read-only bit, then ";
      break;
    case RunTrace::Attributes::kWriteFailed:
      would += u"fail to clear the read-only bit, then ";
      break;
    case RunTrace::Attributes::kNotRead:
    case RunTrace::Attributes::kUnreadable:
    case RunTrace::Attributes::kReadOnlyClear:
      break;
  }
  switch (trace.outcome) {
    case Outcome::kRemoved:
      would += u"remove";
      break;
    case Outcome::kRemovalPending:
      would += u"remove, and the name would stay until the last program holding it closes it";
      break;
    case Outcome::kNotRemoved:
      would += u"try to remove, and fail";
      break;
    default:
      return u"would end " + words + details;
  }
  return would + details;
}

std::u16string EventNote(Outcome outcome, EventLogLevel level) {
  const bool warning = FileMayStillBeThere(outcome);
  std::u16string note =
      u"event " + Decimal(EventId(outcome)) +
      (warning ? u", a warning, at levels 1 and 2" : u", information, at level 2 only");
  note += EventFor(level, outcome)
              ? u"; the policy here (" + LevelText(level) + u") records it"
              : u"; the policy here (" + LevelText(level) + u") records nothing";
  return note;
}

std::u16string RemovalOpenNote(const std::optional<DeleteProbe>& removal) {
  if (!removal) return u"not tried: the run would not get as far as removing";
  if (removal->open_error == kErrorSuccess) {
    return removal->held_elsewhere
               ? u"opens (DELETE, full sharing), but another program holds it open with "
                 u"delete sharing: the name stays until that one closes it"
               : u"opens (DELETE, full sharing); no other program holds it open";
  }
  std::u16string note = u"does not open (DELETE, full sharing): " + ErrorText(removal->open_error);
  switch (removal->open_error) {
    case kErrorSharingViolation:
      return note + u": another program holds it open without delete sharing";
    case kErrorAccessDenied:
      return note + u": this account may not remove it, or it is a directory or pending removal";
    default:
      return note;
  }
}

std::u16string GuardText(const RedirectionGuardState& state) {
  if (state.guard == RedirectionGuard::kNotElevated) return u"off: not elevated";
  RunTrace trace;
  trace.redirection_guard = state;
  const std::u16string line = TraceLine(trace);
  const std::u16string key = u"; redirection guard: ";
  const std::size_t start = line.find(key) + key.size();
  return line.substr(start, line.find(u"; command line: ", start) - start);
}

std::u16string LevelText(EventLogLevel level) {
  switch (level) {
    case EventLogLevel::kOff:
      return u"off";
    case EventLogLevel::kFileMayStillBeThere:
      return u"level 1: runs after which the file may still be there";
    case EventLogLevel::kEveryRun:
      return u"level 2: every run";
  }
  return u"off";
}

}  // namespace kolvar::check
