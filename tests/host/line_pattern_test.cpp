// The subset of Perl's patterns KolvarCheck reads to hold a guide command's
// output to its row: what each construct finds in a line, and the
// constructs it refuses rather than read differently from Perl.
#include "check/line_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvar::check {
namespace {

TEST(LinePattern, FindsWhatPerlFinds) {
  const struct {
    const char* pattern;
    std::string line;
    bool found;
  } cases[] = {
      {"^exit-code=0$", "exit-code=0", true},
      {"^exit-code=0$", "exit-code=01", false},
      {"^exit-code=0$", " exit-code=0", false},
      {"exit-code=0", "echo exit-code=0 done", true},
      {"^exit-code=[1-9]", "exit-code=1605", true},
      {"^exit-code=[1-9]", "exit-code=0", false},
      {"^\\s*EventLog\\s+REG_DWORD\\s+0x1$", "    EventLog    REG_DWORD    0x1", true},
      {"^\\s*EventLog\\s+REG_DWORD\\s+0x1$", "    EventLog    REG_DWORD    0x10", false},
      {"^[0-9a-f]{64}$", std::string(64, 'a'), true},
      {"^[0-9a-f]{64}$", std::string(63, 'a'), false},
      {"^[0-9a-f]{64}$", std::string(65, 'a'), false},
      {"^[0-9a-f]{64}$", std::string(63, 'a') + "A", false},
      {"SHA256\\s+[0-9A-F]{64}", "SHA256          " + std::string(64, 'F') + "  x", true},
      {"^\\{[0-9A-F-]{36}\\} \\d+\\.\\d+\\.\\d+", "{6F3D2A41-8C5E-4B7A-9D21-0E4C7B5A9F13} 1.0.0.0",
       true},
      {"^\\{[0-9A-F-]{36}\\} \\d+\\.\\d+\\.\\d+", "{6F3D2A41-8C5E} 1.0.0", false},
      {"^Text\\s*:\\s*Kolvar: left alone: not found \\(error 2",
       "Text        : Kolvar: left alone: not found (error 2 ERROR_FILE_NOT_FOUND)", true},
      {"argument 1: \"C:\\\\kolvar-test\"", "argument 1: \"C:\\kolvar-test\"", true},
      {"a.c", "abc", true},
      {"a.c", "ac", false},
      {"ab?c", "ac", true},
      {"ab*c", "abbbc", true},
      {"ab+c", "ac", false},
      {"a{2,}b", "aab", true},
      {"a{2,3}b", "ab", false},
      {"[^0-9]x", "5x", false},
      {"[^0-9]x", "yx", true},
      {"[\\s-]x", "-x", true},
      {"(?i)local to local symbolic links are enabled",
       "Local to local symbolic links are enabled.", true},
      {"local to local", "Local to local", false},
      {"(?i)^success", "SUCCESS: The scheduled task was created.", true},
      {"(?i)error|exception", "An Exception occurred", true},
      {"(?i)error|exception", "all well", false},
      {"^a$|^b$", "b", true},
      {"x*", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.line);
    std::string error;
    const auto pattern = LinePattern::Parse(c.pattern, error);
    ASSERT_TRUE(pattern) << error;
    EXPECT_EQ(pattern->Finds(c.line), c.found);
  }
}

TEST(LinePattern, RefusesWhatItDoesNotRead) {
  for (const char* text : {"(a)", "a|(b)", "\\bword", "\\1", "a*?", "a++", "a{2", "a{3,2}", "[a-",
                           "[z-a]", "a^b", "a$b", "x(?i)y", "\\"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(LinePattern::Parse(text, error));
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kolvar::check
