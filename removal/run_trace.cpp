#include "removal/run_trace.h"

#include <cstdint>

#include "removal/command_line.h"

namespace kolvar {
namespace {

// clang-format off
struct NamedError {
  SystemError code;
  const char* name;
};
// The errors a file removal on a local or network volume meets in practice
// (448: a junction an elevated run's guard would not follow), and those of
// an event log that cannot be written;
// a Windows test holds every row to <windows.h>.
constexpr NamedError kNamedErrors[] = {
    {1, "ERROR_INVALID_FUNCTION"},      {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},        {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},        {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {15, "ERROR_INVALID_DRIVE"},        {19, "ERROR_WRITE_PROTECT"},
    {21, "ERROR_NOT_READY"},            {32, "ERROR_SHARING_VIOLATION"},
    {33, "ERROR_LOCK_VIOLATION"},       {50, "ERROR_NOT_SUPPORTED"},
    {51, "ERROR_REM_NOT_LIST"},         {53, "ERROR_BAD_NETPATH"},
    {59, "ERROR_UNEXP_NET_ERR"},        {64, "ERROR_NETNAME_DELETED"},
    {65, "ERROR_NETWORK_ACCESS_DENIED"}, {67, "ERROR_BAD_NET_NAME"},
    {87, "ERROR_INVALID_PARAMETER"},    {123, "ERROR_INVALID_NAME"},
    {127, "ERROR_PROC_NOT_FOUND"},      {161, "ERROR_BAD_PATHNAME"},
    {206, "ERROR_FILENAME_EXCED_RANGE"},
    {267, "ERROR_DIRECTORY"},           {303, "ERROR_DELETE_PENDING"},
    {448, "ERROR_UNTRUSTED_MOUNT_POINT"},
    {1005, "ERROR_UNRECOGNIZED_VOLUME"}, {1117, "ERROR_IO_DEVICE"},
    {1224, "ERROR_USER_MAPPED_FILE"},   {1231, "ERROR_NETWORK_UNREACHABLE"},
    {1500, "ERROR_EVENTLOG_FILE_CORRUPT"}, {1501, "ERROR_EVENTLOG_CANT_START"},
    {1502, "ERROR_LOG_FILE_FULL"},      {1722, "RPC_S_SERVER_UNAVAILABLE"},
    {1920, "ERROR_CANT_ACCESS_FILE"},   {1921, "ERROR_CANT_RESOLVE_FILENAME"},
    {4390, "ERROR_NOT_A_REPARSE_POINT"},
};
// clang-format on

void Append(std::u16string& line, const char* ascii) {
  while (*ascii != '\0') line += static_cast<char16_t>(*ascii++);
}

void AppendDecimal(std::u16string& line, std::uint32_t value) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) line += digits[--count];
}

// At least `width` hexadecimal digits, upper case.
void AppendHexDigits(std::u16string& line, std::uint32_t value, int width) {
  int digits = 8;
  while (digits > width && (value >> ((digits - 1) * 4)) == 0) --digits;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    line += u"0123456789ABCDEF"[(value >> shift) & 0xF];
  }
}

void AppendHex(std::u16string& line, std::uint32_t value) {
  Append(line, "0x");
  AppendHexDigits(line, value, 2);
}

// "error 32 ERROR_SHARING_VIOLATION", or "error 4711" for one not named.
void AppendError(std::u16string& line, SystemError error) {
  Append(line, "error ");
  AppendDecimal(line, error);
  if (const char* name = SystemErrorName(error)) {
    line += u' ';
    Append(line, name);
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text as it is, but for what a viewer would not show or would mangle.
void AppendVisible(std::u16string& line, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      line += c;
      line += text[++i];
    } else if (c < 0x20 || c == 0x7F || IsHighSurrogate(c) || IsLowSurrogate(c)) {
      Append(line, "<U+");
      AppendHexDigits(line, c, 4);
      line += u'>';
    } else {
      line += c;
    }
  }
}

void AppendQuoted(std::u16string& line, std::u16string_view text) {
  line += u'"';
  AppendVisible(line, text);
  line += u'"';
}

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kUndecided:
      return "undecided";
    case Outcome::kNoArgument:
      return "left alone: no argument";
    case Outcome::kBlank:
      return "left alone: blank argument";
    case Outcome::kNotFound:
      return "left alone: not found";
    case Outcome::kDirectory:
      return "left alone: a directory";
    case Outcome::kLinkToDirectory:
      return "left alone: a link to a directory";
    case Outcome::kTargetGone:
    case Outcome::kTargetDoesNotOpen:  // the error in the line tells the two apart
      return "left alone: a link whose target does not open";
    case Outcome::kNotListed:
      return "left alone: attributes unreadable and not listed as a file";
    case Outcome::kNoLongerAFile:
      return "left alone: no longer a file when it was to be removed";
    case Outcome::kVolumeCheckFailed:
      return "left alone: the link's volume cannot be queried";
    case Outcome::kChangedBeforeCheck:
      return "left alone: the link changed before its volume check";
    case Outcome::kNotCleared:
      return "left alone: the read-only bit could not be cleared";
    case Outcome::kRemoved:
      return "removed";
    case Outcome::kRemovalPending:
      return "removed once the last program holding it closes it (still open elsewhere)";
    case Outcome::kNotRemoved:
      return "not removed";
  }
  return "undecided";
}

}  // namespace

void RunTrace::SetArgument(const PathText& path) noexcept {
  try {
    argument = path;
  } catch (...) {
    argument.reset();
  }
}

std::u16string TraceLine(const RunTrace& trace) {
  std::u16string line = u"Kolvar: ";
  Append(line, OutcomeText(trace.outcome));
  if (trace.error != kErrorSuccess) {
    Append(line, " (");
    AppendError(line, trace.error);
    line += u')';
  }
  if (trace.argument) {
    Append(line, "; argument 1: ");
    AppendQuoted(line, *trace.argument);
    // Trimming decides only blankness; show it where it would change the name.
    const std::u16string_view trimmed = TrimControl(*trace.argument);
    if (trimmed.size() != trace.argument->size()) {
      Append(line, ", trimmed: ");
      AppendQuoted(line, trimmed);
    }
  }
  switch (trace.attributes) {
    case RunTrace::Attributes::kNotRead:
    case RunTrace::Attributes::kReadOnlyClear:
      break;
    case RunTrace::Attributes::kUnreadable:
      Append(line, "; attributes unreadable, none written");
      break;
    case RunTrace::Attributes::kChanged:
      Append(line, "; attributes ");
      AppendHex(line, trace.attributes_before);
      Append(line, " -> ");
      AppendHex(line, trace.attributes_after);
      break;
    case RunTrace::Attributes::kWriteFailed:
      Append(line, "; attributes ");
      AppendHex(line, trace.attributes_before);
      Append(line, " kept: the write failed (");
      AppendError(line, trace.write_error);
      line += u')';
      break;
  }
  switch (trace.redirection_guard.guard) {
    case RedirectionGuard::kNotElevated:
      break;
    case RedirectionGuard::kOn:
      Append(line, "; redirection guard: on");
      break;
    case RedirectionGuard::kNotAvailable:
      Append(line, "; redirection guard: not available on this Windows");
      break;
    case RedirectionGuard::kRefused:
      Append(line, "; redirection guard: refused (");
      AppendError(line, trace.redirection_guard.error);
      line += u')';
      break;
  }
  if (trace.event_log_error != kErrorSuccess) {
    Append(line, "; event log: not written (");
    AppendError(line, trace.event_log_error);
    line += u')';
  }
  Append(line, "; command line: ");
  AppendVisible(line, trace.command_line);
  return line;
}

const char* SystemErrorName(SystemError error) {
  for (const NamedError& named : kNamedErrors) {
    if (named.code == error) return named.name;
  }
  return nullptr;
}

}  // namespace kolvar
