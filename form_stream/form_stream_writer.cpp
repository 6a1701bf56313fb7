// Writing a binary form stream.
#include <string>

#include "form_stream/form_stream.h"

namespace kolvar::form_stream {
namespace {

// Builds the stream in `out_`. A name that does not fit sets `error_`, and the false climbs
// unchanged to Write, which returns the message and no bytes. Write moves the buffer out, so a
// Writer serves one call.
class Writer {
 public:
  WriteResult Write(const FormObject& form) {
    for (char c : kSignature) Byte(static_cast<std::uint8_t>(c));
    if (!WriteObject(form)) return {std::nullopt, error_};
    return {std::move(out_), {}};
  }

 private:
  bool Error(std::string why) {
    error_ = std::move(why);
    return false;
  }

  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Type(ValueType type) { Byte(static_cast<std::uint8_t>(type)); }
  // Low byte first, whatever the byte order of the host: 300 in two bytes is 2C 01.
  void Unsigned(std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  bool ShortString(const std::string& text) {
    if (text.size() > kMaxShortStringLength) {
      return Error("name longer than " + std::to_string(kMaxShortStringLength) + " bytes: " + text);
    }
    Byte(static_cast<std::uint8_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
    return true;
  }

  bool WriteObject(const FormObject& object) {
    if (object.class_name.size() > kMaxClassNameLength) {
      return Error("class name longer than " + std::to_string(kMaxClassNameLength) +
                   " bytes: " + object.class_name);
    }
    if (!ShortString(object.class_name) || !ShortString(object.object_name)) return false;
    for (const Property& property : object.properties) {
      if (!ShortString(property.name)) return false;
      // The visit picks the WriteValue overload by the type the value holds, and that overload
      // writes the type byte before the data.
      if (!std::visit([this](const auto& value) { return WriteValue(value); }, property.value)) {
        return false;
      }
    }
    // This zero stands where the length of another property name would be, and so ends the list.
    // The zero after the children ends theirs in the same way.
    Byte(0);
    for (const FormObject& child : object.children) {
      if (!WriteObject(child)) return false;
    }
    Byte(0);
    return true;
  }

  // The narrowest integer type that holds the value.
  bool WriteValue(std::int32_t value) {
    for (ValueType type : {ValueType::kInt8, ValueType::kInt16, ValueType::kInt32}) {
      const std::size_t width = IntegerWidth(type);
      // Half the range of the width. It is 64 bits wide because four bytes give 2147483648, too
      // large for an int32. For one byte the bound is 128: 127 fits, while 200 goes on to the next
      // type.
      const std::int64_t bound = std::int64_t{1} << (8 * width - 1);
      if (value >= -bound && value < bound) {
        Type(type);
        Unsigned(static_cast<std::uint32_t>(value), width);
        break;
      }
    }
    return true;
  }
  bool WriteValue(bool value) {
    Type(value ? ValueType::kTrue : ValueType::kFalse);
    return true;
  }
  bool WriteValue(const std::u16string& text) {
    bool ascii = true;
    // A single unit outside ASCII puts the whole string in the two-byte form, whose count is in
    // code units and not in bytes.
    for (char16_t c : text) ascii = ascii && c < 0x80;
    if (!ascii) {
      Type(ValueType::kWideString);
      Unsigned(static_cast<std::uint32_t>(text.size()), 4);
      for (char16_t c : text) Unsigned(c, 2);
      return true;
    }
    if (text.size() <= kMaxShortStringLength) {
      Type(ValueType::kString);
      Byte(static_cast<std::uint8_t>(text.size()));
    } else {
      Type(ValueType::kLongString);
      Unsigned(static_cast<std::uint32_t>(text.size()), 4);
    }
    for (char16_t c : text) Byte(static_cast<std::uint8_t>(c));
    return true;
  }
  bool WriteValue(const Ident& ident) {
    Type(ValueType::kIdent);
    return ShortString(ident.name);
  }
  bool WriteValue(const Binary& binary) {
    Type(ValueType::kBinary);
    Unsigned(static_cast<std::uint32_t>(binary.bytes.size()), 4);
    out_.insert(out_.end(), binary.bytes.begin(), binary.bytes.end());
    return true;
  }
  bool WriteValue(const Set& set) {
    Type(ValueType::kSet);
    for (const std::string& member : set.members) {
      if (!ShortString(member)) return false;
    }
    // Members carry their own length bytes, so the set has no count and ends at a zero length.
    Byte(0);
    return true;
  }

  std::vector<std::uint8_t> out_;
  std::string error_;
};

}  // namespace

WriteResult WriteFormStream(const FormObject& form) { return Writer().Write(form); }

}  // namespace kolvar::form_stream
