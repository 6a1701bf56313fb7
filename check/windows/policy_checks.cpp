/*
 * Checks what the program writes to the Application log at policy levels 2 and 1, on a machine
 * whose own policy must come out unchanged. PolicyChecks saves the registry value, sets a level,
 * runs the program on new files, reads the events back, and finally restores and rereads the
 * value. The saved PolicyState ties the ends together: without a good read nothing is changed, and
 * the last check compares against it. A record mark taken before each level's runs keeps older
 * events out of the count, so it has to come before them.
 */
#include "check/windows/policy_checks.h"

#include <optional>

#include "check/windows/console.h"
#include "check/windows/debugged_run.h"
#include "check/windows/event_reader.h"
#include "check/windows/installation_checks.h"
#include "check/windows/machine.h"
#include "check/windows/scratch_folder.h"
#include "check/windows/where_it_runs.h"
#include "removal/event_log_policy.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {

using Text = std::u16string;

namespace {

std::string U8(const Text& text) { return ToUtf8(text); }

const std::string kPolicyName = "HKLM\\" + ToUtf8(kPolicyKey) + " " + ToUtf8(kPolicyValue);

constexpr char kNoEventLog[] =
    "Wine keeps no event log (its ReportEventW writes to a debug channel only): the runs "
    "were checked, their events cannot be read back";

// The policy as it was found: the key, and the value's type and bytes.
struct PolicyState {
  bool read = false;  // false: the key is there but could not be read
  bool key = false;
  bool value = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;

  // Type and bytes count just where there is a value: two states without one are equal whatever
  // their other fields hold. Two failed reads also compare equal, so callers look at `read` first.
  bool operator==(const PolicyState& other) const {
    return read == other.read && key == other.key && value == other.value &&
           (!value || (type == other.type && data == other.data));
  }
};

PolicyState ReadPolicyState() {
  PolicyState state;
  HKEY opened = nullptr;
  // Asks for the 64-bit view by name, as a 32-bit process would otherwise be sent to the
  // redirected copy of HKLM\Software. Every open, create and delete of this key here uses the same
  // view.
  const LONG open = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0,
                                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened);
  // No key is a complete answer, not a failure: `read` is set with `key` false, and PutBack later
  // removes what SetLevel created.
  if (open == ERROR_FILE_NOT_FOUND) {
    state.read = true;
    return state;
  }
  // Any other error, such as access denied, leaves `read` false, and PolicyChecks then changes
  // nothing.
  if (open != ERROR_SUCCESS) return state;
  const win32::ScopedRegistryKey owner(opened);
  state.key = true;
  DWORD size = 0;
  // With no buffer, this query yields the type and the size. An error other than "not found" is
  // not handled here; it goes on to the second query, whose result decides.
  LONG query =
      ::RegQueryValueExW(opened, win32::Wide(kPolicyValue), nullptr, &state.type, nullptr, &size);
  if (query == ERROR_FILE_NOT_FOUND) {
    state.read = true;
    return state;
  }
  state.data.resize(size);
  query = ::RegQueryValueExW(opened, win32::Wide(kPolicyValue), nullptr, &state.type,
                             state.data.data(), &size);
  // Cuts the buffer to the bytes the second query delivered, should the value have become shorter
  // between the two.
  state.data.resize(size);
  state.read = query == ERROR_SUCCESS;
  state.value = state.read;
  return state;
}

std::string Described(const PolicyState& state) {
  if (!state.read) return "the key is there but could not be read";
  if (!state.key) return "no key";
  if (!state.value) return "the key, without the value";
  std::string text = state.type == REG_DWORD ? "REG_DWORD" : "type " + std::to_string(state.type);
  // A REG_DWORD can be stored with a length other than four; such a value is listed byte by byte
  // below, so that the report shows what is really there.
  if (state.type == REG_DWORD && state.data.size() == 4) {
    DWORD dword = 0;
    // The bytes are stored lowest first, so they are taken from the last down: 02 00 00 00 gives
    // 0, 0, 0, then 2.
    for (std::size_t i = 4; i-- > 0;) dword = dword << 8 | state.data[i];
    return text + " " + std::to_string(dword);
  }
  text += ", " + std::to_string(state.data.size()) + " bytes:";
  for (const BYTE b : state.data) text += " " + Digits(b, 2, 16);
  return text;
}

// The value as the policy template writes it: a REG_DWORD in the 64-bit view.
LONG SetLevel(DWORD level) {
  HKEY key = nullptr;
  // Opens the key or creates it where there is none. In the latter case the saved state has `key`
  // false, which is how PutBack knows to delete it.
  LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  const win32::ScopedRegistryKey owner(key);
  return ::RegSetValueExW(key, win32::Wide(kPolicyValue), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&level), sizeof level);
}

// Writes back what was saved: the value with its type and bytes, or no
// value; no key where there was none (it goes only while empty).
LONG PutBack(const PolicyState& saved) {
  // Two paths: a saved value is written over whatever is there now; otherwise the value is
  // deleted, and the key too where there was none.
  if (saved.value) {
    HKEY key = nullptr;
    // Creates rather than opens, so the value can be restored even if the key has gone since it
    // was saved.
    LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    const win32::ScopedRegistryKey owner(key);
    return ::RegSetValueExW(key, win32::Wide(kPolicyValue), 0, saved.type, saved.data.data(),
                            static_cast<DWORD>(saved.data.size()));
  }
  HKEY key = nullptr;
  LONG result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), 0,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
  // With no value to restore, an absent key leaves nothing to undo.
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (result != ERROR_SUCCESS) return result;
  result = ::RegDeleteValueW(key, win32::Wide(kPolicyValue));
  ::RegCloseKey(key);
  // A value that is not there is already the state wanted, so "not found" goes on to the question
  // of the key.
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return result;
  // The key was there before the checks, without the value, and stays so.
  if (saved.key) return ERROR_SUCCESS;
  return ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(kPolicyKey), KEY_WOW64_64KEY, 0);
}

struct PolicyRun {
  DebuggedRun run;
  bool left = false;  // the file is still there afterwards
};

// The program on one file of `dir`, held open without delete sharing while
// it runs where `hold` says so.
PolicyRun RunOn(const Text& program, const Text& dir, const Text& name, bool hold) {
  const Text path = dir + u"\\" + name;
  win32::ScopedFile holder;
  if (hold) {
    // FILE_SHARE_DELETE is left out, so the program's attempt to delete meets error 32, which
    // PL-04 expects in the trace. The handle stays open across the run below.
    holder = win32::ScopedFile(::CreateFileW(win32::Wide(path), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  }
  PolicyRun result;
  result.run = RunDebugged(program, u"\"" + program + u"\" \"" + path + u"\"", dir);
  holder.reset();
  // Looked up after the holder has closed, so `left` tells the lasting outcome and not a name kept
  // by an open handle.
  result.left = ::GetFileAttributesW(win32::Wide(path)) != INVALID_FILE_ATTRIBUTES;
  return result;
}

// "exit code 0; image ...; trace line: ...; the file: gone", and whether
// all of it is what the case expects.
bool Judge(const PolicyRun& r, const Text& image, const Text& trace_start, bool left,
           std::string& actual) {
  // Adds to `actual` instead of replacing it, so PL-04 can describe two runs in one text. Both
  // ways out end the text with "; ", which PolicyChecks cuts off afterwards.
  const DebuggedRun& run = r.run;
  if (!run.started) {
    actual += "the program did not start (CreateProcessW: error " +
              std::to_string(run.start_error) + "); ";
    return false;
  }
  actual += (run.ended ? "exit code " + std::to_string(run.exit_code) : "did not end") +
            "; process image " + U8(run.image) +
            "; trace line: " + (run.debug_output.empty() ? "none" : U8(run.debug_output)) +
            "; the file: " + (r.left ? "still there" : "gone") + "; ";
  // The trace is compared by its beginning, because the argument and command line that follow
  // differ with the folder. Output shorter than `trace_start`, including none, does not match. The
  // image is compared as well, so a run of another executable than the expected one fails.
  return run.ended && run.exit_code == 0 && SamePath(run.image, image) &&
         run.debug_output.compare(0, trace_start.size(), trace_start) == 0 && r.left == left;
}

Check ReadBack(const char* id, const char* purpose, const std::string& criterion,
               const std::optional<unsigned long>& mark, const DebuggedRun& run,
               unsigned long lowest, unsigned long highest, WORD type) {
  // Builds a whole new Check, as the entries for PL-03 and PL-05 come with an empty procedure. The
  // caller may pass its old entry's purpose and criterion, since that entry is overwritten after
  // this returns.
  Check check{id,
              purpose,
              "Read the Application log's records newer than the one before the runs "
              "(ReadEventLogW), keep source Kolvar's, and render each through the registered "
              "message file (FormatMessageW), as Event Viewer does.",
              criterion,
              "",
              Verdict::kFailed};
  if (UnderWine()) {
    check.actual = kNoEventLog;
    check.verdict = Verdict::kSkipped;
    return check;
  }
  // Without a mark there is no telling new records from old ones, so this takes the same way out
  // as a log that does not open.
  const auto events = mark.has_value() ? KolvarEventsAfter(mark.value_or(0)) : std::nullopt;
  if (!events) {
    check.actual = "the Application log does not open (OpenEventLogW: error " +
                   std::to_string(::GetLastError()) + ")";
    return check;
  }
  check.actual = "Kolvar's events: " + Described(*events);
  // Only the MSI registers the source: without it Windows still records the
  // event, with no text to render, and its insertion string is compared.
  const bool registered =
      RegistryString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile").has_value();
  if (!registered) {
    check.actual += " (no message file registered: the event's insertion string is compared)";
  }
  // Exactly one event is needed: none, or two, leaves the verdict failed. That is how PL-05 shows
  // that level 1 recorded nothing for the removed file, whose run lies behind the same mark.
  if (events->size() == 1) {
    const LoggedEvent& event = events->front();
    // PL-03 passes 100 for both bounds, so just that ID fits; PL-05 accepts 200 to 299. The text
    // must equal the run's debug output in full.
    check.verdict = event.id >= lowest && event.id <= highest && event.type == type &&
                            (registered ? event.text : event.insertion) == run.debug_output
                        ? Verdict::kPassed
                        : Verdict::kFailed;
  }
  return check;
}

}  // namespace

// Windows paths ignore case, so both are raised to upper case before comparing: "C:\Tools\a.exe"
// equals "c:\tools\A.EXE". Nothing else is normalized, so a short name and its long form count as
// different. The parameters are copied because CharUpperBuffW changes its buffer in place.
bool SamePath(const Text& a, const Text& b) {
  Text upper_a = a;
  Text upper_b = b;
  ::CharUpperBuffW(reinterpret_cast<wchar_t*>(upper_a.data()), static_cast<DWORD>(upper_a.size()));
  ::CharUpperBuffW(reinterpret_cast<wchar_t*>(upper_b.data()), static_cast<DWORD>(upper_b.size()));
  return upper_a == upper_b;
}

std::vector<Check> PolicyChecks(const Text& program, const Text& image, const Text& scratch) {
  // All six are listed up front, so a run that stops early still reports each one. Later code
  // finds them by index, PL-01 at 0 to PL-06 at 5, so their order is fixed.
  std::vector<Check> checks{
      {"PL-01", "The event-log policy is saved as it is, before it is changed.",
       "Read " + kPolicyName +
           " (the 64-bit view): whether the key is there, the value's type "
           "and bytes.",
       "Read.", "", Verdict::kFailed},
      {"PL-02", "At level 2 a removed read-only file is recorded.",
       "Set " + kPolicyName +
           " to REG_DWORD 2; start the program under test on a read-only file "
           "of a new folder, as its debugger.",
       "Exit code 0; the process image is " + U8(image) +
           "; the file is gone; the trace line "
           "begins \"Kolvar: removed;\".",
       "", Verdict::kFailed},
      {"PL-03", "Level 2's event is in the Application log, with the run's own words.", "",
       "One event of source Kolvar: ID 100, Information, its text (rendered through the "
       "registered message file, else its insertion string) the PL-02 trace line.",
       "", Verdict::kFailed},
      {"PL-04", "At level 1 only the run that left its file is recorded.",
       "Set " + kPolicyName +
           " to REG_DWORD 1; start the program on a file (removed), then on a "
           "file held open without delete sharing (left), in a new folder, as its debugger.",
       "Exit code 0 each time; each process image is " + U8(image) +
           "; the first file is "
           "gone, its trace line begins \"Kolvar: removed;\"; the held file stays, its trace line "
           "begins \"Kolvar: not removed (error 32 ERROR_SHARING_VIOLATION)\".",
       "", Verdict::kFailed},
      {"PL-05", "Level 1's one event is in the Application log, with the run's own words.", "",
       "One event of source Kolvar (none for the removed file): an ID from 200 to 299, "
       "Warning, its text (as PL-03 reads it) the held file's trace line.",
       "", Verdict::kFailed},
      {"PL-06", "The policy is put back exactly as it was.",
       "Write back what PL-01 saved (no key where there was none), then read it again.",
       "What PL-01 read.", "", Verdict::kFailed},
  };
  // Comes before any registry access, as writing below HKLM needs these rights; all six are
  // skipped together.
  if (!HasAdministratorRights()) {
    SkipAll(checks, WithoutAdministratorRights("the policy is under HKLM"));
    return checks;
  }
  const PolicyState saved = ReadPolicyState();
  checks[0].actual = Described(saved);
  // PL-01 stays failed and the rest are skipped: a policy that could not be read could not be put
  // back either. From here on there is no return before PutBack.
  if (!saved.read) {
    for (std::size_t i = 1; i < checks.size(); ++i) {
      checks[i].actual = "not run: the policy could not be saved";
      checks[i].verdict = Verdict::kSkipped;
    }
    return checks;
  }
  checks[0].verdict = Verdict::kPassed;

  const Text dir = scratch + u"\\policy";
  ::CreateDirectoryW(win32::Wide(dir), nullptr);
  // Under Wine no record is read: the read-back is skipped.
  std::optional<unsigned long> mark =
      UnderWine() ? std::optional<unsigned long>(0) : NewestRecord();
  LONG set = SetLevel(2);
  PolicyRun level2;
  // A level that cannot be set fails both its checks, as they keep their first verdict, but the
  // code goes on to level 1 and the restoring.
  if (set != ERROR_SUCCESS) {
    checks[1].actual = "setting level 2: error " + std::to_string(set);
    checks[2].actual = "not run: level 2 could not be set";
  } else {
    MakeFile(dir + u"\\read-only.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    level2 = RunOn(program, dir, u"read-only.txt", false);
    checks[1].verdict = Judge(level2, image, u"Kolvar: removed;", false, checks[1].actual)
                            ? Verdict::kPassed
                            : Verdict::kFailed;
    // Gets PL-02's run, so that the event is compared with the very trace line that run wrote.
    checks[2] = ReadBack("PL-03", checks[2].purpose.c_str(), checks[2].criterion, mark, level2.run,
                         100, 100, EVENTLOG_INFORMATION_TYPE);
  }

  // A new mark, or PL-02's event would be counted again and PL-05 would find two.
  mark = UnderWine() ? std::optional<unsigned long>(0) : NewestRecord();
  set = SetLevel(1);
  if (set != ERROR_SUCCESS) {
    checks[3].actual = "setting level 1: error " + std::to_string(set);
    checks[4].actual = "not run: level 1 could not be set";
  } else {
    MakeFile(dir + u"\\removed.txt", FILE_ATTRIBUTE_ARCHIVE);
    MakeFile(dir + u"\\held.txt", FILE_ATTRIBUTE_ARCHIVE);
    const PolicyRun removed = RunOn(program, dir, u"removed.txt", false);
    const PolicyRun held = RunOn(program, dir, u"held.txt", true);
    // Both judgements are kept in variables before they are joined: with the calls inside one &&,
    // a failure of the first would leave the held file's run out of the report.
    const bool removed_ok = Judge(removed, image, u"Kolvar: removed;", false, checks[3].actual);
    const bool held_ok =
        Judge(held, image, u"Kolvar: not removed (error 32 ERROR_SHARING_VIOLATION)", true,
              checks[3].actual);
    // Drops the last "; " that Judge left.
    checks[3].actual.erase(checks[3].actual.size() - 2);
    checks[3].verdict = removed_ok && held_ok ? Verdict::kPassed : Verdict::kFailed;
    // Compares with the held file's run, as at level 1 that is the one to be recorded.
    checks[4] = ReadBack("PL-05", checks[4].purpose.c_str(), checks[4].criterion, mark, held.run,
                         200, 299, EVENTLOG_WARNING_TYPE);
  }
  // PL-02's text ends in a space just where Judge wrote it; "setting level 2: error 5" ends in a
  // digit and stays whole.
  if (!checks[1].actual.empty() && checks[1].actual.back() == ' ') {
    checks[1].actual.erase(checks[1].actual.size() - 2);
  }

  // Reached whatever the runs gave, also where a level could not be set, since the other may have
  // been.
  const LONG put_back = PutBack(saved);
  const PolicyState after = ReadPolicyState();
  checks[5].actual =
      (put_back == ERROR_SUCCESS ? std::string("written back")
                                 : "writing it back: error " + std::to_string(put_back)) +
      "; read again: " + Described(after);
  // Success from the write is not enough: the state read again must match the saved one in key,
  // value, type and bytes.
  checks[5].verdict =
      put_back == ERROR_SUCCESS && after == saved ? Verdict::kPassed : Verdict::kFailed;
  return checks;
}

}  // namespace kolvar::check
