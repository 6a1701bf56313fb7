#include "removal/command_line.h"

#include <gtest/gtest.h>

#include "tests/support/narrow.h"

namespace kolvar {
namespace {

using test::Narrow;
using Tokens = std::vector<std::u16string>;

struct SplitCase {
  const char* what;
  std::u16string line;
  Tokens tokens;  // token 0 first
};

std::string Describe(const Tokens& tokens) {
  std::string out;
  for (const auto& token : tokens) out += "[" + Narrow(token) + "]";
  return out;
}

// Checks the whole split and that count and per-index access agree with it.
void ExpectSplit(const SplitCase& c) {
  SCOPED_TRACE(c.what);
  const Tokens tokens = SplitCommandLine(c.line);
  EXPECT_EQ(Describe(tokens), Describe(c.tokens));
  const int count = static_cast<int>(c.tokens.size()) - 1;
  EXPECT_EQ(ArgumentCount(c.line), count);
  for (int i = 0; i <= count + 1; ++i) {
    const std::u16string expected = i <= count ? c.tokens[static_cast<std::size_t>(i)] : u"";
    EXPECT_EQ(Narrow(Argument(c.line, i)), Narrow(expected)) << "argument " << i;
  }
  for (int i = 1; i <= count; ++i) EXPECT_FALSE(tokens[static_cast<std::size_t>(i)].empty());
}

TEST(CommandLineSplit, FollowsTheProgramsRule) {
  // clang-format off
  const SplitCase cases[] = {
      {"empty line", u"", {u""}},
      {"no arguments", u"k.exe", {u"k.exe"}},
      {"trailing blanks only", u"k.exe  \t ", {u"k.exe"}},
      {"only a pair of quotes", u"k.exe \"\"", {u"k.exe"}},
      {"quoted single space", u"k.exe \" \"", {u"k.exe", u" "}},
      {"unquoted space splits", u"k.exe C:\\My File.txt", {u"k.exe", u"C:\\My", u"File.txt"}},
      {"quoted path then second argument", u"k.exe \"C:\\My File.txt\" more",
       {u"k.exe", u"C:\\My File.txt", u"more"}},
      {"two leading spaces kept", u"k.exe \"  a.txt\"", {u"k.exe", u"  a.txt"}},
      {"two trailing spaces kept", u"k.exe \"a.txt  \"", {u"k.exe", u"a.txt  "}},
      {"no-break space is a character", u"k.exe \u00A0", {u"k.exe", u"\u00A0"}},
      {"lone quote at the end", u"k.exe \"", {u"k.exe"}},
      {"pair of quotes then a path", u"k.exe \"\" C:\\x", {u"k.exe", u"C:\\x"}},
      {"pairs in any mix with blanks", u"k.exe \"\" \"\"\"\"\t\"\" x", {u"k.exe", u"x"}},
      {"three quotes: pair skipped, third opens", u"k.exe \"\"\"x y\" z",
       {u"k.exe", u"x y", u"z"}},
      {"unclosed quote runs to the end", u"k.exe \"C:\\My Docs\\a b  ",
       {u"k.exe", u"C:\\My Docs\\a b  "}},
      {"backslash before closing quote", u"k.exe \"C:\\dir\\\" second",
       {u"k.exe", u"C:\\dir\\", u"second"}},
      {"backslash is no escape", u"k.exe a\\\"b c\" d", {u"k.exe", u"a\\b c", u"d"}},
      {"quoted run inside a token", u"k.exe \"C:\\My Docs\"\\a.txt",
       {u"k.exe", u"C:\\My Docs\\a.txt"}},
      {"empty run inside a token adds nothing", u"k.exe a\"\"b", {u"k.exe", u"ab"}},
      {"unquoted program path with a space", u"C:\\Program Files\\k.exe C:\\x",
       {u"C:\\Program", u"Files\\k.exe", u"C:\\x"}},
      {"quoted program path", u"\"C:\\Program Files\\k.exe\" C:\\x",
       {u"C:\\Program Files\\k.exe", u"C:\\x"}},
      {"pair before token 0 skipped", u"\"\"k.exe x", {u"k.exe", u"x"}},
      {"control characters separate", u"k.exe\ta\x01" u"b\x1F" u"c\r\nd",
       {u"k.exe", u"a", u"b", u"c", u"d"}},
      {"code 127 and above are characters", u"k.exe a\x7F" u"b \u00E9\u20AC\U0001F600",
       {u"k.exe", u"a\x7F" u"b", u"\u00E9\u20AC\U0001F600"}},
      {"code 0 ends the line", std::u16string(u"k.exe a\0b c", 11), {u"k.exe", u"a"}},
      {"code 0 ends a quoted run", std::u16string(u"k.exe \"a\0b\" c", 13), {u"k.exe", u"a"}},
  };
  // clang-format on
  for (const SplitCase& c : cases) ExpectSplit(c);
}

TEST(CommandLineSplit, CopiesLongTokensWhole) {
  const std::u16string path = u"C:\\" + std::u16string(30000, u'a');
  ExpectSplit({"30,000 characters quoted", u"k.exe \"" + path + u"\" x", {u"k.exe", path, u"x"}});
  ExpectSplit({"32,767 characters bare",
               u"k " + std::u16string(32765, u'b'),
               {u"k", std::u16string(32765, u'b')}});
}

TEST(CommandLineSplit, NegativeIndexIsEmpty) { EXPECT_EQ(Argument(u"k.exe a", -1), u""); }

TEST(TrimControl, TakesAwayCodesUpTo32AtBothEnds) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"", u""},
      {u"   ", u""},
      {u" \t\r\n\x01\x1F", u""},
      {std::u16string(u"\0a\0", 3), u"a"},
      {u"  a b  ", u"a b"},
      {u"\u00A0", u"\u00A0"},
      {u"\x7F", u"\x7F"},
      {u" \u00A0x\u00A0 ", u"\u00A0x\u00A0"},
      {u"\x21", u"\x21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(std::u16string(TrimControl(c.in))), Narrow(c.out)) << Narrow(c.in);
  }
}

}  // namespace
}  // namespace kolvar
