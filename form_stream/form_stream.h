// The form stream: the object description a form is built from, its binary
// layout (signature "TPF0", names as short strings, typed property values),
// a reader and a writer for it, and its readable text form. Portable; the
// build's form compiler and the running program share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kolvar::form_stream {

// Value type bytes of the stream and the layout's limits: one table for the
// reader, the writer and the text form's compiler.
// clang-format off
enum class ValueType : std::uint8_t {
  kInt8 = 2,
  kInt16 = 3,
  kInt32 = 4,
  kString = 6,       // 1-byte length, then the bytes
  kIdent = 7,        // short string
  kFalse = 8,
  kTrue = 9,
  kBinary = 10,      // 4-byte length, then the bytes
  kSet = 11,         // short strings, ended by an empty one
  kLongString = 12,  // 4-byte length, then the bytes
  kWideString = 18,  // 4-byte count of UTF-16 code units
  kUtf8String = 20,  // 4-byte length, then UTF-8
};
// clang-format on

// The bytes an integer value of `type` (kInt8, kInt16 or kInt32) takes.
constexpr std::size_t IntegerWidth(ValueType type) {
  return type == ValueType::kInt8 ? 1 : type == ValueType::kInt16 ? 2 : 4;
}

constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
// Names, identifiers and short strings: a length byte, then the bytes.
constexpr std::size_t kMaxShortStringLength = 255;
// Where a child object would start with a class name, a byte of 0xF0 or more
// instead announces filer flags. Class names stay below it, in every object
// alike, so whatever is read can be written again.
constexpr std::uint8_t kFlagsPrefix = 0xF0;
constexpr std::size_t kMaxClassNameLength = kFlagsPrefix - 1;
// Deep enough for any real form; keeps hostile input off the stack's end.
constexpr int kMaxNestingDepth = 32;

struct Ident {
  std::string name;
  bool operator==(const Ident& other) const { return name == other.name; }
};
struct Binary {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Binary& other) const { return bytes == other.bytes; }
};
struct Set {
  std::vector<std::string> members;
  bool operator==(const Set& other) const { return members == other.members; }
};

// Strings are held as UTF-16 whatever their stored type.
using Value = std::variant<std::int32_t, bool, std::u16string, Ident, Binary, Set>;

struct Property {
  std::string name;  // dotted for nested objects: "Font.Height"
  Value value;
  bool operator==(const Property& other) const {
    return name == other.name && value == other.value;
  }
};

struct FormObject {
  std::string class_name;
  std::string object_name;
  std::vector<Property> properties;
  std::vector<FormObject> children;
  bool operator==(const FormObject& other) const {
    return class_name == other.class_name && object_name == other.object_name &&
           properties == other.properties && children == other.children;
  }
};

// What reading and writing give, in one shape: the form or the stream, or
// the reason there is none. Neither throws for what it is given.
struct ReadResult {
  std::optional<FormObject> form;
  std::string error;  // why there is no form
};
struct WriteResult {
  std::optional<std::vector<std::uint8_t>> stream;
  std::string error;  // why there is no stream
};

// Parses a whole stream. Never reads outside `bytes`; a malformed stream
// gives an error instead of a form.
ReadResult ReadFormStream(const std::uint8_t* data, std::size_t size);
inline ReadResult ReadFormStream(const std::vector<std::uint8_t>& bytes) {
  return ReadFormStream(bytes.data(), bytes.size());
}

// Writes the stream; integers take the smallest type that holds them and
// strings the narrowest type that keeps them exact. A name the layout cannot
// hold gives an error instead of a stream.
WriteResult WriteFormStream(const FormObject& form);

// Reads a file that form text names; nothing when it cannot.
using FileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& name)>;

// Parses the readable text form ("object Form1: TForm1" ... "end"). A binary
// value written as file('name') holds what `read_file` gives for the name;
// with no reader, such a value is an error.
ReadResult ParseFormText(std::string_view text, const FileReader& read_file = {});

}  // namespace kolvar::form_stream
