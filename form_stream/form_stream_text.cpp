// The readable text form of a stored form:
//
//   object Form1: TForm1
//     Caption = 'Kolvar'        strings in single quotes ('' is a quote),
//     Font.Height = -11         #nnn adds a UTF-16 code unit
//     Color = clBtnFace         identifiers; True and False are Booleans
//     Font.Style = []           sets
//     Icon.Data = { 0001 ... }  binary data as hex, or from a file that the
//                               caller reads: Icon.Data = file('form.ico')
//   end
#include <cctype>
#include <string>

#include "form_stream/form_stream.h"
#include "form_stream/utf8.h"

namespace kolvar::form_stream {
namespace {

// The cast matters because the <cctype> functions are undefined for negative arguments, and a
// plain char may be negative for the bytes of UTF-8 text.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Recursive descent with a single cursor, `pos_`. A parse method that succeeds leaves the cursor
// just past what it read; one that fails returns false with the message in `error_`, and its
// callers pass the false straight up. Nothing resets the cursor, so a parser is good for one Parse
// call.
class TextParser {
 public:
  TextParser(std::string_view text, const FileReader& read_file)
      : text_(text), read_file_(read_file) {}

  ReadResult Parse() {
    FormObject form;
    if (!ParseObject(form, 0)) return {std::nullopt, error_};
    SkipBlanks();
    if (pos_ != text_.size()) return {std::nullopt, Where() + "text after the final 'end'"};
    return {std::move(form), {}};
  }

 private:
  std::string Where() const {
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    return "line " + std::to_string(line) + ": ";
  }
  // Keeps the first message, and returns false so that a caller can write `return Error(...)`.
  bool Error(const std::string& why) {
    if (error_.empty()) error_ = Where() + why;
    return false;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // A name, with dots between parts when `dotted`.
  bool Name(std::string& out, bool dotted) {
    SkipBlanks();
    const std::size_t start = pos_;
    // Each pass takes one part and the dot after it. In "Font." the dot stays in the range with no
    // part behind it, which the test of out.back() refuses; where no name starts, the range is
    // empty.
    while (pos_ < text_.size() && IsNameStart(text_[pos_])) {
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      if (!dotted || pos_ >= text_.size() || text_[pos_] != '.') break;
      ++pos_;
    }
    out.assign(text_.substr(start, pos_ - start));
    if (out.empty() || out.back() == '.') return Error("name expected");
    if (out.size() > kMaxShortStringLength) {
      return Error("name longer than " + std::to_string(kMaxShortStringLength) + " characters");
    }
    return true;
  }
  // Matches a whole word, so "end" is not found in "ending". The cursor moves past blanks but not
  // past the word; callers add its length themselves.
  bool PeekWord(std::string_view word) {
    SkipBlanks();
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    const std::size_t after = pos_ + word.size();
    return after == text_.size() || !IsNameChar(text_[after]);
  }

  // Properties and children may be mixed in the text, but each kind goes into its own list, so
  // their order relative to each other is not kept.
  bool ParseObject(FormObject& object, int depth) {
    // Each level is one recursion, so this limit also bounds the stack that nested text can use.
    if (depth > kMaxNestingDepth) return Error("objects nested too deeply");
    if (!PeekWord("object")) return Error("'object' expected");
    pos_ += 6;
    if (!Name(object.object_name, false)) return false;
    if (!Take(':')) return Error("':' expected after the object name");
    if (!Name(object.class_name, false)) return false;
    if (object.class_name.size() > kMaxClassNameLength) {
      return Error("class name longer than " + std::to_string(kMaxClassNameLength) + " characters");
    }
    for (;;) {
      if (PeekWord("end")) {
        pos_ += 3;
        return true;
      }
      if (PeekWord("object")) {
        FormObject child;
        if (!ParseObject(child, depth + 1)) return false;
        object.children.push_back(std::move(child));
        continue;
      }
      Property property;
      // PeekWord has skipped the blanks, so this is the true end of the text. Without the test,
      // Name would report a missing name instead of the missing 'end'.
      if (pos_ >= text_.size()) return Error("'end' expected");
      if (!Name(property.name, true)) return false;
      if (!Take('=')) return Error("'=' expected after " + property.name);
      if (!ParseValue(property.value)) return false;
      object.properties.push_back(std::move(property));
    }
  }

  bool ParseValue(Value& value) {
    SkipBlanks();
    if (pos_ >= text_.size()) return Error("value expected");
    const char c = text_[pos_];
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return ParseInteger(value);
    if (c == '\'' || c == '#') return ParseString(value);
    if (c == '[') return ParseSet(value);
    if (c == '{') return ParseBinary(value);
    std::string name;
    if (!Name(name, true)) return false;
    // `file` is special only with a parenthesis after it; otherwise it is an ordinary identifier.
    if (name == "file" && Take('(')) return ParseFile(value);
    if (name == "True" || name == "False") {
      value = name == "True";
    } else {
      value = Ident{name};
    }
    return true;
  }

  bool ParseInteger(Value& value) {
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    long long magnitude = 0;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      magnitude = magnitude * 10 + (text_[pos_++] - '0');
      // Testing after each digit keeps the product far from overflow. The limit is one above the
      // largest positive value so that -2147483648 gets through; the same digits without the minus
      // sign are refused by the test on `signed_value`.
      if (magnitude > 2147483648LL) return Error("integer out of range");
    }
    if (pos_ == start) return Error("digits expected");
    const long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > 2147483647LL) return Error("integer out of range");
    value = static_cast<std::int32_t>(signed_value);
    return true;
  }

  // One quoted run, its bytes as written ('' stands for a quote).
  bool QuotedRun(std::string& bytes) {
    ++pos_;  // the opening quote
    for (;;) {
      // A string cannot span lines. The cursor is still on the newline here, so the message names
      // the line the string is on.
      if (pos_ >= text_.size() || text_[pos_] == '\n') return Error("unclosed string");
      if (text_[pos_] == '\'') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          bytes.push_back('\'');
          pos_ += 2;
          continue;
        }
        ++pos_;
        return true;
      }
      bytes.push_back(text_[pos_++]);
    }
  }

  // Quoted runs and #nnn codes, side by side: 'It''s'#13#10'done'.
  bool ParseString(Value& value) {
    std::u16string text;
    // No blanks are skipped between the parts, so a space ends the string. Each quoted run is
    // decoded by itself, so a UTF-8 sequence cannot continue in the next run.
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        std::string utf8;
        if (!QuotedRun(utf8)) return false;
        if (!DecodeUtf8(utf8, text)) return Error("invalid UTF-8 in string");
      } else if (text_[pos_] == '#') {
        ++pos_;
        unsigned code = 0;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
          code = code * 10 + static_cast<unsigned>(text_[pos_++] - '0');
          // Tested at each digit, so a long run of digits cannot wrap around into range. A
          // character above U+FFFF takes two codes, such as #55357#56832.
          if (code > 0xFFFF) return Error("character code out of range");
        }
        if (pos_ == start) return Error("digits expected after '#'");
        text.push_back(static_cast<char16_t>(code));
      } else {
        break;
      }
    }
    value = std::move(text);
    return true;
  }

  // After "file(": a quoted name, ")", and the file's bytes as binary data.
  bool ParseFile(Value& value) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != '\'') return Error("file name expected");
    std::string name;
    if (!QuotedRun(name)) return false;
    if (!Take(')')) return Error("')' expected after the file name");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (read_file_) bytes = read_file_(name);
    if (!bytes) return Error("cannot read file '" + name + "'");
    value = Binary{std::move(*bytes)};
    return true;
  }

  bool ParseSet(Value& value) {
    ++pos_;  // '['
    Set set;
    if (Take(']')) {
      value = std::move(set);
      return true;
    }
    // The empty set has returned already, so a member is due here and again after each comma; a
    // comma before the closing bracket fails in Name.
    do {
      std::string member;
      if (!Name(member, false)) return false;
      set.members.push_back(std::move(member));
    } while (Take(','));
    if (!Take(']')) return Error("']' expected");
    value = std::move(set);
    return true;
  }

  bool ParseBinary(Value& value) {
    ++pos_;  // '{'
    Binary binary;
    int high = -1;
    for (;;) {
      if (pos_ >= text_.size()) return Error("'}' expected");
      const char c = text_[pos_++];
      if (c == '}') break;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      const int digit = HexDigit(c);
      if (digit < 0) return Error("hex digit expected");
      // -1 means that no half byte is waiting. Blanks do not break a pair: "1 F" stores high = 1,
      // then 1 << 4 | 15 = 31.
      if (high < 0) {
        high = digit;
      } else {
        binary.bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
        high = -1;
      }
    }
    if (high >= 0) return Error("odd number of hex digits");
    value = std::move(binary);
    return true;
  }

  std::string_view text_;
  // A reference, as `text_` is a view: both must outlive the parser. ParseFormText meets this by
  // finishing the parse within its own call.
  const FileReader& read_file_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

ReadResult ParseFormText(std::string_view text, const FileReader& read_file) {
  return TextParser(text, read_file).Parse();
}

}  // namespace kolvar::form_stream
