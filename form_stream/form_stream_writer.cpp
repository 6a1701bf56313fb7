// Writing a binary form stream.
#include <stdexcept>
#include <string>

#include "form_stream/form_stream.h"

namespace kolvar::form_stream {
namespace {

class Writer {
 public:
  std::vector<std::uint8_t> Write(const FormObject& form) {
    for (char c : kSignature) Byte(static_cast<std::uint8_t>(c));
    WriteObject(form);
    return std::move(out_);
  }

 private:
  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Type(ValueType type) { Byte(static_cast<std::uint8_t>(type)); }
  void Unsigned(std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void ShortString(const std::string& text) {
    if (text.size() > kMaxShortStringLength) {
      throw std::length_error("name longer than " + std::to_string(kMaxShortStringLength) +
                              " bytes: " + text);
    }
    Byte(static_cast<std::uint8_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }

  void WriteObject(const FormObject& object) {
    if (object.class_name.size() > kMaxClassNameLength) {
      throw std::length_error("class name longer than " + std::to_string(kMaxClassNameLength) +
                              " bytes: " + object.class_name);
    }
    ShortString(object.class_name);
    ShortString(object.object_name);
    for (const Property& property : object.properties) {
      ShortString(property.name);
      std::visit([this](const auto& value) { WriteValue(value); }, property.value);
    }
    Byte(0);
    for (const FormObject& child : object.children) WriteObject(child);
    Byte(0);
  }

  // The narrowest integer type that holds the value.
  void WriteValue(std::int32_t value) {
    for (ValueType type : {ValueType::kInt8, ValueType::kInt16, ValueType::kInt32}) {
      const std::size_t width = IntegerWidth(type);
      const std::int64_t bound = std::int64_t{1} << (8 * width - 1);
      if (value >= -bound && value < bound) {
        Type(type);
        Unsigned(static_cast<std::uint32_t>(value), width);
        return;
      }
    }
  }
  void WriteValue(bool value) { Type(value ? ValueType::kTrue : ValueType::kFalse); }
  void WriteValue(const std::u16string& text) {
    bool ascii = true;
    for (char16_t c : text) ascii = ascii && c < 0x80;
    if (!ascii) {
      Type(ValueType::kWideString);
      Unsigned(static_cast<std::uint32_t>(text.size()), 4);
      for (char16_t c : text) Unsigned(c, 2);
      return;
    }
    if (text.size() <= kMaxShortStringLength) {
      Type(ValueType::kString);
      Byte(static_cast<std::uint8_t>(text.size()));
    } else {
      Type(ValueType::kLongString);
      Unsigned(static_cast<std::uint32_t>(text.size()), 4);
    }
    for (char16_t c : text) Byte(static_cast<std::uint8_t>(c));
  }
  void WriteValue(const Ident& ident) {
    Type(ValueType::kIdent);
    ShortString(ident.name);
  }
  void WriteValue(const Binary& binary) {
    Type(ValueType::kBinary);
    Unsigned(static_cast<std::uint32_t>(binary.bytes.size()), 4);
    out_.insert(out_.end(), binary.bytes.begin(), binary.bytes.end());
  }
  void WriteValue(const Set& set) {
    Type(ValueType::kSet);
    for (const std::string& member : set.members) ShortString(member);
    Byte(0);
  }

  std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> WriteFormStream(const FormObject& form) { return Writer().Write(form); }

}  // namespace kolvar::form_stream
