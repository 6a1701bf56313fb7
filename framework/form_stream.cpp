/*
 * Turns a tree of form objects into bytes and back. ReadFormStream runs a Reader, which takes
 * names, lengths and values from a bounds-checked Cursor and builds the tree by recursion; the
 * first failure ends the read and is returned as a message. WriteFormStream runs a Writer, which
 * appends the same layout to a byte vector and throws when a name is too long. An object is its
 * class name, its own name, its properties up to a zero byte, and its children up to another. A
 * change to the layout must be made on both sides.
 */
#include "framework/form_stream.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace kolvar::forms {
namespace {

// Four characters with no terminating zero, so it has to be compared by length and not as a C
// string.
constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
// Deep enough for any real form; keeps hostile streams off the stack's end.
constexpr int kMaxDepth = 32;
// Where a child object would start with a class name, a byte of 0xF0 or more
// instead announces filer flags.
constexpr std::uint8_t kFlagsPrefix = 0xF0;

// Bounds-checked reading over a byte range. Every read reports failure
// instead of going past the end.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Byte(std::uint8_t& out) {
    if (pos_ >= size_) return false;
    out = data_[pos_++];
    return true;
  }
  bool Bytes(std::size_t count, const std::uint8_t*& out) {
    // Compares with what is left instead of adding to `pos_`, because a huge count could wrap the
    // sum. `pos_` does not go past `size_`, so the subtraction cannot wrap.
    if (count > size_ - pos_) return false;
    out = data_ + pos_;
    pos_ += count;
    return true;
  }
  // Reads low byte first by going from the last byte down: 34 12 gives 0x12, then 0x1234. The
  // width may be at most 4, the size of `out`.
  bool Unsigned(std::size_t width, std::uint32_t& out) {
    const std::uint8_t* p = nullptr;
    if (!Bytes(width, p)) return false;
    out = 0;
    for (std::size_t i = width; i-- > 0;) out = (out << 8) | p[i];
    return true;
  }
  bool ShortString(std::string& out) {
    std::uint8_t length = 0;
    const std::uint8_t* p = nullptr;
    if (!Byte(length) || !Bytes(length, p)) return false;
    out.assign(reinterpret_cast<const char*>(p), length);
    return true;
  }
  // Looks without consuming, so that the child loop can tell an end marker from the length byte of
  // a class name.
  bool Peek(std::uint8_t& out) const {
    if (pos_ >= size_) return false;
    out = data_[pos_];
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }
  std::size_t position() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Each byte becomes the code unit of the same number, with no code page applied: E9 becomes
// U+00E9.
std::u16string Widen(const std::uint8_t* p, std::size_t n) {
  return std::u16string(p, p + n);
}

}  // namespace

// Appends to `out` and does not clear it. When the result is false, `out` keeps what was decoded
// up to that point.
bool DecodeUtf8(std::string_view bytes, std::u16string& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t lead = p[i];
    std::uint32_t code = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      // The mask keeps the payload bits of the lead byte, and each continuation byte adds six
      // more: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
      code = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, extra = 3;
    } else {
      return false;
    }
    // Must come before the loop, which reads p[i + extra]. As i < n, the subtraction cannot wrap.
    if (extra > n - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x110000) return false;
    // Splits the code point into a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper bits,
    // 0x3D, give D83D and its low ten bits, 0x200, give DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return true;
}

namespace {

// Each read method returns false once something fails, with the message already in `error_`, and
// its caller returns at once. The cursor moves only forward, so a Reader serves one Read.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  ReadResult Read() {
    const std::uint8_t* signature = nullptr;
    if (!in_.Bytes(4, signature) || std::memcmp(signature, kSignature, 4) != 0) {
      return Fail("not a form stream: signature \"TPF0\" missing");
    }
    FormObject form;
    if (!ReadObject(form, 0)) return {std::nullopt, error_};
    // The form must fill the range exactly; leftover bytes make the whole read fail.
    if (!in_.AtEnd()) return Fail("data after the end of the form");
    return {std::move(form), {}};
  }

 private:
  ReadResult Fail(std::string why) {
    error_ = std::move(why);
    return {std::nullopt, error_};
  }
  // The offset is where the cursor stands when the failure is noticed, which can be after the
  // start of the faulty item.
  bool Error(const std::string& why) {
    error_ = why + " at byte " + std::to_string(in_.position());
    return false;
  }

  bool ReadObject(FormObject& object, int depth) {
    if (depth > kMaxDepth) return Error("objects nested too deeply");
    if (!in_.ShortString(object.class_name) || object.class_name.empty()) {
      return Error("truncated or empty class name");
    }
    // The length byte of a child's class name must not read as filer flags;
    // the same bound for every object keeps what is read writable.
    if (object.class_name.size() >= kFlagsPrefix) return Error("class name longer than 239 bytes");
    if (!in_.ShortString(object.object_name)) return Error("truncated object name");
    for (;;) {
      Property property;
      if (!in_.ShortString(property.name)) return Error("truncated property list");
      // A zero length byte reads as an empty name, and that is the end of the property list.
      if (property.name.empty()) break;
      if (!ReadValue(property.value)) return false;
      object.properties.push_back(std::move(property));
    }
    for (;;) {
      std::uint8_t next = 0;
      if (!in_.Peek(next)) return Error("truncated child list");
      // The end marker was only peeked at and is consumed here. That read cannot fail after the
      // peek, so this returns true.
      if (next == 0) return in_.Byte(next);
      if (next >= kFlagsPrefix) return Error("unsupported child flags");
      FormObject child;
      if (!ReadObject(child, depth + 1)) return false;
      object.children.push_back(std::move(child));
    }
  }

  bool ReadLength(std::uint32_t& length) {
    if (!in_.Unsigned(4, length)) return Error("truncated length");
    return true;
  }

  bool ReadValue(Value& value) {
    std::uint8_t type = 0;
    if (!in_.Byte(type)) return Error("truncated value");
    std::uint32_t n = 0;
    const std::uint8_t* p = nullptr;
    switch (static_cast<ValueType>(type)) {
      case ValueType::kInt8:
      case ValueType::kInt16:
      case ValueType::kInt32: {
        // The widths rest on the numeric type codes: 2 is one byte, 3 is two, and the case left
        // over is four.
        const std::size_t width = type == 2 ? 1 : type == 3 ? 2 : 4;
        if (!in_.Unsigned(width, n)) return Error("truncated integer");
        // Moves the value's sign bit to bit 31, so that the signed shift back copies it down. For
        // the byte F5 the shift is 24: F5000000 comes back as -11.
        const unsigned shift = 32 - 8 * static_cast<unsigned>(width);
        // Sign-extend from the stored width.
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(n << shift)) >> shift;
        return true;
      }
      case ValueType::kString: {
        std::uint8_t length = 0;
        if (!in_.Byte(length) || !in_.Bytes(length, p)) return Error("truncated string");
        value = Widen(p, length);
        return true;
      }
      case ValueType::kLongString:
        if (!ReadLength(n)) return false;
        if (!in_.Bytes(n, p)) return Error("string longer than the stream");
        value = Widen(p, n);
        return true;
      case ValueType::kWideString: {
        if (!ReadLength(n)) return false;
        // The first test keeps n * 2 from wrapping where size_t has 32 bits: 0x80000001 would
        // double to 2. Both tests come before the string is allocated, so a false length cannot
        // ask for more memory than the stream's size warrants.
        if (n > std::numeric_limits<std::uint32_t>::max() / 2 || !in_.Bytes(std::size_t{n} * 2, p)) {
          return Error("string longer than the stream");
        }
        std::u16string text(n, u'\0');
        for (std::uint32_t i = 0; i < n; ++i) {
          // Joins the bytes low first, whatever the host's byte order: 3D D8 becomes D83D.
          text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        }
        value = std::move(text);
        return true;
      }
      case ValueType::kUtf8String: {
        if (!ReadLength(n)) return false;
        if (!in_.Bytes(n, p)) return Error("string longer than the stream");
        std::u16string text;
        if (!DecodeUtf8(std::string_view(reinterpret_cast<const char*>(p), n), text)) return Error("invalid UTF-8");
        value = std::move(text);
        return true;
      }
      case ValueType::kIdent: {
        Ident ident;
        if (!in_.ShortString(ident.name)) return Error("truncated identifier");
        value = std::move(ident);
        return true;
      }
      case ValueType::kFalse:
        value = false;
        return true;
      case ValueType::kTrue:
        value = true;
        return true;
      case ValueType::kBinary:
        if (!ReadLength(n)) return false;
        if (!in_.Bytes(n, p)) return Error("binary data longer than the stream");
        value = Binary{std::vector<std::uint8_t>(p, p + n)};
        return true;
      case ValueType::kSet: {
        Set set;
        for (;;) {
          std::string member;
          if (!in_.ShortString(member)) return Error("truncated set");
          // Like the property list, a set has no count and ends at an empty name.
          if (member.empty()) break;
          set.members.push_back(std::move(member));
        }
        value = std::move(set);
        return true;
      }
    }
    // The switch has no default, so a type byte that matches no case arrives here.
    return Error("unknown value type " + std::to_string(type));
  }

  Cursor in_;
  std::string error_;
};

}  // namespace
}  // namespace kolvar::forms

namespace kolvar::forms {
namespace {

// Unlike the Reader, it reports failure by throwing, so the write methods return nothing and a
// partial stream is lost with the object. Write moves the buffer out, so each stream needs a new
// Writer.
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
  // Low byte first, as Cursor::Unsigned reads it. Cutting a negative value to its width keeps its
  // low bytes: -300 in two bytes is D4 FE.
  void Unsigned(std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void ShortString(const std::string& text) {
    // The length is stored in one byte, so a longer name would be cut to a wrong length and put
    // the reader out of step.
    if (text.size() > 255) throw std::length_error("name longer than 255 bytes: " + text);
    Byte(static_cast<std::uint8_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }

  void WriteObject(const FormObject& object) {
    // A child's first byte of 0xF0 or more would read as filer flags.
    if (object.class_name.size() >= kFlagsPrefix) {
      throw std::length_error("class name longer than 239 bytes: " + object.class_name);
    }
    ShortString(object.class_name);
    ShortString(object.object_name);
    for (const Property& property : object.properties) {
      ShortString(property.name);
      std::visit([this](const auto& value) { WriteValue(value); }, property.value);
    }
    // Read back as an empty property name, which ends the list; the zero after the children is the
    // one that ReadObject peeks at.
    Byte(0);
    for (const FormObject& child : object.children) WriteObject(child);
    Byte(0);
  }

  void WriteValue(std::int32_t value) {
    // The ranges are signed because the reader extends the sign: 200 in one byte would come back
    // as -56, so it takes two.
    if (value >= -128 && value <= 127) {
      Type(ValueType::kInt8);
      Unsigned(static_cast<std::uint32_t>(value), 1);
    } else if (value >= -32768 && value <= 32767) {
      Type(ValueType::kInt16);
      Unsigned(static_cast<std::uint32_t>(value), 2);
    } else {
      Type(ValueType::kInt32);
      Unsigned(static_cast<std::uint32_t>(value), 4);
    }
  }
  void WriteValue(bool value) { Type(value ? ValueType::kTrue : ValueType::kFalse); }
  void WriteValue(const std::u16string& text) {
    bool ascii = true;
    for (char16_t c : text) ascii = ascii && c < 0x80;
    // One unit outside ASCII is enough to choose two bytes per unit. The bytes of a narrow string
    // are then below 0x80, and Widen restores them unchanged.
    if (!ascii) {
      Type(ValueType::kWideString);
      Unsigned(static_cast<std::uint32_t>(text.size()), 4);
      for (char16_t c : text) Unsigned(c, 2);
      return;
    }
    // The short form has a one-byte length, so 255 characters still fit and 256 need the four-byte
    // length.
    if (text.size() <= 255) {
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

// The form holds its own copies of names, strings and binary data, so the caller may release
// `data` after the call.
ReadResult ReadFormStream(const std::uint8_t* data, std::size_t size) {
  return Reader(data, size).Read();
}

// Throws std::length_error when a name, identifier or set member is longer than 255 bytes, or a
// class name longer than 239.
std::vector<std::uint8_t> WriteFormStream(const FormObject& form) { return Writer().Write(form); }

}  // namespace kolvar::forms
