// KolvarCheck.exe: for the people who deploy Kolvar. "explain" says what
// Kolvar would do with each path now, running its own rules over a file
// system that never writes; "qualify" checks this machine's Kolvar and
// writes the report a person signs.
#include <string>
#include <vector>

#include "check/explain.h"
#include "check/windows/console.h"
#include "check/windows/qualify.h"
#include "check/windows/where_it_runs.h"
#include "check/windows/win32_open_probe.h"
#include "removal/command_line.h"
#include "removal/windows/event_log.h"
#include "removal/windows/win32_file_system.h"
#include "win32/windows_api.h"

namespace kolvar::check {
namespace {

// Exit codes: 0 done (explain: every path explained), 1 a path not
// explained, 2 the command line is not understood.
constexpr int kUsage = 2;

const char kUsageText[] =
    "Usage:\r\n"
    "  KolvarCheck explain PATH [PATH...]\r\n"
    "  KolvarCheck explain --command-line \"COMMAND LINE\"\r\n"
    "    What Kolvar would do with each path now, changing nothing; each path as a run\r\n"
    "    after the ones before it would find it. A command line (a task's action,\r\n"
    "    program included) is split by Kolvar's own rule first.\r\n"
    "  KolvarCheck qualify [--program PATH] [--report FOLDER] [--policy] [--msi FILE]\r\n"
    "    Qualifies this machine: the installed (or given) Kolvar.exe's files, then what it\r\n"
    "    does, each check with its acceptance criterion and verdict; writes the report.\r\n"
    "    Elevated, --policy also sets the event-log policy (then puts it back) and reads\r\n"
    "    the events back; --msi FILE installs, upgrades and uninstalls that MSI.";

// The cast relies on wchar_t being 16 bits wide, as it is on Windows.
std::u16string Text(const wchar_t* text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// One thing to explain: a path, or a whole command line.
struct Item {
  // True when the text is to be taken as it stands; false when it is a path that must first be
  // turned into a command line.
  bool command_line;
  std::u16string text;
};

// Parses every argument before reading the policy or touching a file, so a usage error returns 2
// with nothing explained. Paths and command lines may be mixed and are explained in the order
// given.
int ExplainCommand(const std::vector<std::u16string>& args) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"--command-line") {
      if (i + 1 == args.size()) {
        PrintLine(Ascii("--command-line needs the command line after it"));
        return kUsage;
      }
      // The increment consumes the command line, so the loop does not take it for a path as well.
      items.push_back({true, args[++i]});
    } else {
      items.push_back({false, args[i]});
    }
  }
  if (items.empty()) {
    PrintLine(Ascii(kUsageText));
    return kUsage;
  }

  const EventLogLevel level = ReadEventLogPolicy();
  PrintLine(u"KolvarCheck explain: what Kolvar would do now; nothing is changed.");
  const RedirectionGuardState guard = GuardAsKolvarDoes();
  PrintLine(u"Runs as: " + ProcessArchitecture() + u", " + ElevationText() +
            u"; redirection guard: " + GuardText(guard));
  PrintLine(u"Event-log policy: " + LevelText(level));

  Win32FileSystem real;
  Win32OpenProbe probe;
  // One overlay serves the whole loop. Moving it inside would make each item start from the real
  // disk again and lose what the items before it would have changed.
  OverlayFileSystem fs(real, probe, FullPathKey);
  int unexplained = 0;
  for (const Item& item : items) {
    PrintLine(u"");
    const std::u16string line = item.command_line ? item.text : CommandLineFor(item.text);
    if (item.command_line) {
      PrintLine(u"Command line: " + line);
      // A command line without arguments shows "none" here and is still explained; it does not
      // count towards exit code 1.
      PrintLine(u"  argument 1: " + (ArgumentCount(line) > 0 ? u"\"" + Argument(line, 1) + u"\""
                                                             : std::u16string(u"none")));
    } else {
      PrintLine(u"Path: \"" + item.text + u"\"");
      // Round trip: the path is built into a command line, split again, and must come back
      // unchanged as argument 1. Otherwise the explanation would be about a different path from
      // the one typed.
      if (ArgumentCount(line) <= 0 || Argument(line, 1) != item.text) {
        PrintLine(
            u"  not explained: no command line passes this path as argument 1 "
            u"(a double quote cannot be passed, nor an empty path)");
        ++unexplained;
        // A path that fails this test does not stop the others; it only turns the final exit code
        // into 1.
        continue;
      }
    }
    Explanation explanation(line);
    // Every item has a fresh Explanation, so the guard state read once above is put into each
    // trace before Explain runs.
    explanation.trace.redirection_guard = guard;
    Explain(fs, explanation);
    PrintLine(u"  decision: " + Decision(explanation.trace));
    PrintLine(u"  trace line: " + TraceLine(explanation.trace));
    PrintLine(u"  " + EventNote(explanation.trace.outcome, level));
    PrintLine(u"  removal's open now: " + RemovalOpenNote(explanation.removal));
  }
  return unexplained == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kolvar::check

// argv[0] is the program and argv[1] the command, so the command's own arguments start at 2. With
// no command the string is empty, matches neither name, and ends in the usage text and exit code
// 2. The names are compared exactly: "Explain" is not understood.
int wmain(int argc, wchar_t** argv) {
  using namespace kolvar::check;
  std::vector<std::u16string> args;
  for (int i = 2; i < argc; ++i) args.push_back(Text(argv[i]));
  const std::u16string command = argc > 1 ? Text(argv[1]) : std::u16string();
  if (command == u"explain") return ExplainCommand(args);
  if (command == u"qualify") return QualifyCommand(args);
  PrintLine(Ascii(kUsageText));
  return kUsage;
}
