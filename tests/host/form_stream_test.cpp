#include "form_stream/form_stream.h"

#include <gtest/gtest.h>

#include <map>

namespace kolvar::form_stream {
namespace {

const char kSampleText[] = R"(object Form1: TForm1
  Left = 0
  Top = -200
  Caption = 'Kolvar 1.1'
  Hint = 'It''s'#13#10'two lines'
  Title = 'caf'#233' '#8364
  Note = 'naïve'
  ClientWidth = 70000
  Color = clBtnFace
  Font.Name = 'Tahoma'
  Font.Style = []
  Anchors = [akLeft, akTop]
  Icon.Data = {
    00 01 fe
    FF}
  OldCreateOrder = False
  Visible = True
  OnCreate = FormCreate
  object Child1: TPanel
    Tag = 1
  end
end
)";

FormObject Sample() {
  const ReadResult parsed = ParseFormText(kSampleText);
  EXPECT_TRUE(parsed.form) << parsed.error;
  return parsed.form.value_or(FormObject{});
}

TEST(FormText, ParsesEveryKindOfValue) {
  const FormObject form = Sample();
  EXPECT_EQ(form.class_name, "TForm1");
  EXPECT_EQ(form.object_name, "Form1");
  const std::vector<Property> expected = {
      {"Left", 0},
      {"Top", -200},
      {"Caption", u"Kolvar 1.1"},
      {"Hint", u"It's\r\ntwo lines"},
      {"Title", u"caf\u00E9 \u20AC"},
      {"Note", u"na\u00EFve"},
      {"ClientWidth", 70000},
      {"Color", Ident{"clBtnFace"}},
      {"Font.Name", u"Tahoma"},
      {"Font.Style", Set{}},
      {"Anchors", Set{{"akLeft", "akTop"}}},
      {"Icon.Data", Binary{{0x00, 0x01, 0xFE, 0xFF}}},
      {"OldCreateOrder", false},
      {"Visible", true},
      {"OnCreate", Ident{"FormCreate"}},
  };
  EXPECT_EQ(form.properties, expected);
  ASSERT_EQ(form.children.size(), 1u);
  EXPECT_EQ(form.children[0].class_name, "TPanel");
}

TEST(FormText, ReportsTheLineOfAnError) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"object F: T\n  A = 1\n  B 2\nend", "line 3: '=' expected after B"},
      {"object F: T\n  A = 'open\nend", "line 2: unclosed string"},
      {"object F: T\n  A = {0G}\nend", "line 2: hex digit expected"},
      {"object F: T\n  A = {012}\nend", "line 2: odd number of hex digits"},
      {"object F: T\n  A = 2147483648\nend", "line 2: integer out of range"},
      {"object F: T\n  A = 1\n", "'end' expected"},
      {"thing F: T\nend", "line 1: 'object' expected"},
      {"object F: T\nend\nextra", "text after the final 'end'"},
      {"object A: B\n object C: " + std::string(240, 'D') + " end\nend",
       "line 2: class name longer than 239 characters"},
  };
  for (const auto& c : cases) {
    const ReadResult result = ParseFormText(c.text);
    EXPECT_FALSE(result.form) << c.text;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
  // The longest class name that still parses also reads back from its stream.
  const std::string longest = "object A: B\n object C: " + std::string(239, 'D') + " end\nend";
  const ReadResult parsed = ParseFormText(longest);
  ASSERT_TRUE(parsed.form) << parsed.error;
  EXPECT_TRUE(ReadFormStream(WriteFormStream(*parsed.form).stream.value()).form);
}

// A reader over named files in memory that notes every name it was asked for.
struct FakeFiles {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> asked;

  FileReader Reader() {
    return [this](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
      asked.push_back(name);
      const auto found = files.find(name);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(FormText, FileValuesHoldTheBytesOfTheNamedFile) {
  FakeFiles disk;
  disk.files["../icons/it's.ico"] = {0x00, 0x01, 0xFE};
  disk.files["empty"] = {};
  const ReadResult parsed = ParseFormText(
      "object F: T\n"
      "  Icon.Data = file('../icons/it''s.ico')\n"
      "  Empty = file ( 'empty' )\n"
      "  Plain = file\n"
      "end",
      disk.Reader());
  ASSERT_TRUE(parsed.form) << parsed.error;
  const std::vector<Property> expected = {
      {"Icon.Data", Binary{{0x00, 0x01, 0xFE}}},
      {"Empty", Binary{}},
      {"Plain", Ident{"file"}},  // an identifier unless a name in brackets follows
  };
  EXPECT_EQ(parsed.form->properties, expected);
  EXPECT_EQ(disk.asked, (std::vector<std::string>{"../icons/it's.ico", "empty"}));
}

TEST(FormText, FileValuesThatCannotBeReadAreErrors) {
  FakeFiles disk;
  const struct {
    std::string text;
    bool with_reader;
    const char* error;
  } cases[] = {
      {"object F: T\n  A = file('gone.ico')\nend", true, "line 2: cannot read file 'gone.ico'"},
      {"object F: T\n  A = file('a.ico')\nend", false, "line 2: cannot read file 'a.ico'"},
      {"object F: T\n  A = file(a.ico)\nend", true, "line 2: file name expected"},
      {"object F: T\n  A = file('a.ico'\nend", true, "line 3: ')' expected after the file name"},
      {"object F: T\n  A = file('a.ico)\nend", true, "line 2: unclosed string"},
  };
  for (const auto& c : cases) {
    const ReadResult result = ParseFormText(c.text, c.with_reader ? disk.Reader() : nullptr);
    EXPECT_FALSE(result.form) << c.text;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

TEST(FormStream, RoundTripsThroughTheBinaryLayout) {
  const FormObject form = Sample();
  const std::vector<std::uint8_t> stream = WriteFormStream(form).stream.value();
  const ReadResult read = ReadFormStream(stream);
  ASSERT_TRUE(read.form) << read.error;
  EXPECT_EQ(*read.form, form);
}

TEST(FormStream, WritesTheLayoutByteForByte) {
  FormObject form{"TForm1", "Form1", {}, {}};
  // clang-format off
  form.properties = {{"A", -11},          {"B", 200},     {"C", -40000},
                     {"D", u"Hi"},        {"E", u"\u00E9"}, {"F", Ident{"clRed"}},
                     {"G", true},         {"H", false},   {"I", Binary{{7, 8}}},
                     {"J", Set{{"fsBold"}}}, {"K", std::u16string(256, u'x')}};
  // clang-format on
  const std::vector<std::uint8_t> stream = WriteFormStream(form).stream.value();
  // clang-format off
  std::vector<std::uint8_t> expected = {'T', 'P', 'F', '0', 6, 'T', 'F', 'o', 'r', 'm', '1',
                                        5, 'F', 'o', 'r', 'm', '1',
                                        1, 'A', 2, 0xF5,                     // int8
                                        1, 'B', 3, 200, 0,                   // int16
                                        1, 'C', 4, 0xC0, 0x63, 0xFF, 0xFF,   // int32
                                        1, 'D', 6, 2, 'H', 'i',              // short string
                                        1, 'E', 18, 1, 0, 0, 0, 0xE9, 0,     // UTF-16
                                        1, 'F', 7, 5, 'c', 'l', 'R', 'e', 'd',
                                        1, 'G', 9, 1, 'H', 8,
                                        1, 'I', 10, 2, 0, 0, 0, 7, 8,
                                        1, 'J', 11, 6, 'f', 's', 'B', 'o', 'l', 'd', 0,
                                        1, 'K', 12, 0, 1, 0, 0};
  // clang-format on
  expected.insert(expected.end(), 256, 'x');
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(stream, expected);
}

TEST(FormStream, NamesTheLayoutCannotHoldGiveAnErrorInsteadOfAStream) {
  const struct {
    const char* what;
    FormObject form;
    const char* error;
  } cases[] = {
      {"class name", {std::string(240, 'C'), "F", {}, {}}, "class name longer than 239 bytes"},
      {"object name", {"T", std::string(256, 'N'), {}, {}}, "name longer than 255 bytes"},
      {"property name", {"T", "F", {{std::string(256, 'P'), 1}}, {}}, "name longer than 255"},
      {"identifier", {"T", "F", {{"P", Ident{std::string(256, 'I')}}}, {}}, "longer than 255"},
      {"set member", {"T", "F", {{"P", Set{{std::string(256, 'S')}}}}, {}}, "longer than 255"},
      {"child's class name",
       {"T", "F", {}, {{std::string(240, 'C'), "G", {}, {}}}},
       "class name longer than 239"},
  };
  for (const auto& c : cases) {
    const WriteResult written = WriteFormStream(c.form);
    EXPECT_FALSE(written.stream) << c.what;
    EXPECT_NE(written.error.find(c.error), std::string::npos) << c.what << ": " << written.error;
  }
  // The longest names the layout holds are written.
  const FormObject longest{std::string(239, 'C'), std::string(255, 'N'), {}, {}};
  EXPECT_TRUE(WriteFormStream(longest).stream);
}

TEST(FormStream, IntegersTakeTheNarrowestTypeThatHoldsThem) {
  // clang-format off
  const struct {
    std::int32_t value;
    ValueType type;
  } cases[] = {
      {127, ValueType::kInt8},          {-128, ValueType::kInt8},
      {128, ValueType::kInt16},         {-129, ValueType::kInt16},
      {32767, ValueType::kInt16},       {-32768, ValueType::kInt16},
      {32768, ValueType::kInt32},       {-32769, ValueType::kInt32},
      {INT32_MAX, ValueType::kInt32},   {INT32_MIN, ValueType::kInt32},
  };
  // clang-format on
  for (const auto& c : cases) {
    const FormObject form{"T", "", {{"P", c.value}}, {}};
    const std::vector<std::uint8_t> stream = WriteFormStream(form).stream.value();
    // "TPF0", class "T", empty object name, property name "P", then the type.
    ASSERT_GT(stream.size(), 9u);
    EXPECT_EQ(stream[9], static_cast<std::uint8_t>(c.type)) << c.value;
    EXPECT_EQ(stream.size(), 10 + IntegerWidth(c.type) + 2) << c.value;
    const ReadResult read = ReadFormStream(stream);
    ASSERT_TRUE(read.form) << read.error;
    EXPECT_EQ(*read.form, form) << c.value;
  }
}

TEST(FormStream, ReadsTheOtherStringTypes) {
  // clang-format off
  const std::vector<std::uint8_t> stream = {'T', 'P', 'F', '0', 1, 'T', 0,
                                            1, 'U', 20, 3, 0, 0, 0, 0xE2, 0x82, 0xAC,
                                            1, 'L', 12, 1, 0, 0, 0, 'z', 0, 0};
  // clang-format on
  const ReadResult read = ReadFormStream(stream);
  ASSERT_TRUE(read.form) << read.error;
  EXPECT_EQ(read.form->properties, (std::vector<Property>{{"U", u"\u20AC"}, {"L", u"z"}}));
}

std::vector<std::uint8_t> LongClassName(std::size_t length) {
  std::vector<std::uint8_t> s = {'T', 'P', 'F', '0', static_cast<std::uint8_t>(length)};
  s.insert(s.end(), length, 'C');
  s.insert(s.end(), {0, 0, 0});
  return s;
}

TEST(FormStream, MalformedStreamsFailCleanly) {
  const std::vector<std::uint8_t> good = WriteFormStream(Sample()).stream.value();
  // Every truncation fails, and none reads past what it was given: the
  // sanitizer build would catch an over-read of the heap copy.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::vector<std::uint8_t> cut(good.begin(),
                                        good.begin() + static_cast<std::ptrdiff_t>(n));
    const ReadResult read = ReadFormStream(cut.data(), cut.size());
    EXPECT_FALSE(read.form) << "accepted " << n << " bytes";
    EXPECT_FALSE(read.error.empty());
  }

  const auto with = [](std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> s = {'T', 'P', 'F', '0', 1, 'T', 0, 1, 'P'};
    s.insert(s.end(), value.begin(), value.end());
    s.insert(s.end(), {0, 0});
    return s;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> stream;
    const char* error;
  } cases[] = {
      {"bad signature", {'T', 'P', 'F', '1', 1, 'T', 0, 0, 0}, "signature"},
      {"unknown value type", with({5, 0}), "unknown value type 5"},
      {"huge binary length", with({10, 0xFF, 0xFF, 0xFF, 0xFF}), "longer than the stream"},
      {"huge string length", with({12, 0xFF, 0xFF, 0xFF, 0x7F}), "longer than the stream"},
      {"huge wide string", with({18, 0xFF, 0xFF, 0xFF, 0xFF}), "longer than the stream"},
      {"wide count overflowing", with({18, 0x00, 0x00, 0x00, 0x80}), "longer than the stream"},
      {"invalid UTF-8", with({20, 1, 0, 0, 0, 0xC3}), "UTF-8"},
      {"unended set", with({11, 1, 'a'}), "truncated"},
      {"trailing bytes", {'T', 'P', 'F', '0', 1, 'T', 0, 0, 0, 0}, "after the end"},
      {"empty class name", {'T', 'P', 'F', '0', 0, 0, 0, 0}, "class name"},
      {"class name that would read as flags", LongClassName(0xF0), "class name longer"},
  };
  for (const auto& c : cases) {
    const ReadResult read = ReadFormStream(c.stream);
    EXPECT_FALSE(read.form) << c.what;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
  }
}

TEST(FormStream, DeepNestingIsRefused) {
  std::vector<std::uint8_t> stream = {'T', 'P', 'F', '0'};
  for (int i = 0; i < 10000; ++i) stream.insert(stream.end(), {1, 'T', 0, 0});
  const ReadResult read = ReadFormStream(stream);
  EXPECT_FALSE(read.form);
  EXPECT_NE(read.error.find("nested"), std::string::npos) << read.error;
}

}  // namespace
}  // namespace kolvar::form_stream
