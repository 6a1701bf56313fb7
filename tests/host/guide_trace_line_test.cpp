// The guide's format of the trace line (docs/README.txt, "Why a file
// stayed", step 1) against the line the program writes: a deployer reads a
// line by it, and a filter or a script may split it there. The format is
// read strictly: every <placeholder> stands for some text within its part,
// everything else is literal, and a line with every part present must match
// it whole.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "removal/run_trace.h"
#include "tests/host/source_file.h"
#include "tests/support/file_system_values.h"
#include "tests/support/narrow.h"

namespace kolvar {
namespace {

// The format's lines after its lead-in, each more deeply indented than the
// lead-in, joined with single spaces: the line as it reads "all on one line".
std::string GuideFormat(const std::string& guide) {
  const std::string lead_in = "   The line reads (all on one line):\n";
  const size_t start = guide.find(lead_in);
  if (start == std::string::npos || guide.find(lead_in, start + 1) != std::string::npos) return {};
  std::string format;
  for (size_t at = start + lead_in.size(); at < guide.size();) {
    size_t end = guide.find('\n', at);
    if (end == std::string::npos) end = guide.size();
    const std::string line = guide.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 5, "     ") != 0) break;
    if (!format.empty()) format += ' ';
    format += line.substr(line.find_first_not_of(' '));
  }
  return format;
}

// The format as a pattern: each <placeholder> any text without the "; "
// that separates the parts (the run below has none in its name or command
// line), the rest literal.
std::regex Pattern(const std::string& format) {
  std::string pattern;
  for (size_t at = 0; at < format.size(); ++at) {
    const char c = format[at];
    if (c == '<') {
      const size_t close = format.find('>', at);
      if (close == std::string::npos) break;
      pattern += "([^;]+)";
      at = close;
    } else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return std::regex(pattern);
}

TEST(GuideTraceLine, EveryPartStandsWhereTheGuideSaysInItsOrder) {
  const std::string format = GuideFormat(test::ReadSource("docs/README.txt"));
  ASSERT_NE(format, "") << "no single \"The line reads (all on one line):\" with its format";

  // A run that has every part the line can carry.
  RunTrace trace;
  trace.command_line = u"k.exe \" C:\\a.txt\"";
  trace.SetArgument(u" C:\\a.txt");
  trace.Decide(Outcome::kRemoved);
  trace.attributes = RunTrace::Attributes::kChanged;
  trace.attributes_before = kAttrReadOnly | kAttrArchive;
  trace.attributes_after = kAttrArchive;
  trace.redirection_guard.guard = RedirectionGuard::kOn;
  trace.event_log_error = kErrorAccessDenied;
  const std::string line = test::Narrow(TraceLine(trace));

  EXPECT_TRUE(std::regex_match(line, Pattern(format)))
      << "the guide's format: " << format << "\nthe program's line: " << line;
}

}  // namespace
}  // namespace kolvar
