// Reading a binary form stream, bounds-checked throughout.
#include <cstring>
#include <limits>

#include "form_stream/form_stream.h"
#include "form_stream/utf8.h"

namespace kolvar::form_stream {
namespace {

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
    // The count is compared with what is left rather than added to pos_, which could overflow. The
    // subtraction cannot wrap because pos_ never passes size_. On failure nothing is consumed.
    if (count > size_ - pos_) return false;
    out = data_ + pos_;
    pos_ += count;
    return true;
  }
  // Little-endian, for widths up to 4: the loop starts at the last byte, so 34 12 (hex) with width
  // 2 gives 0x12, then 0x1234.
  bool Unsigned(std::size_t width, std::uint32_t& out) {
    const std::uint8_t* p = nullptr;
    if (!Bytes(width, p)) return false;
    out = 0;
    for (std::size_t i = width; i-- > 0;) out = (out << 8) | p[i];
    return true;
  }
  // A zero length succeeds with an empty string, which callers use as the end mark of a list. If
  // the text is cut short, the length byte has already been consumed.
  bool ShortString(std::string& out) {
    std::uint8_t length = 0;
    const std::uint8_t* p = nullptr;
    if (!Byte(length) || !Bytes(length, p)) return false;
    out.assign(reinterpret_cast<const char*>(p), length);
    return true;
  }
  bool Peek(std::uint8_t& out) const {
    if (pos_ >= size_) return false;
    out = data_[pos_];
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }
  std::size_t position() const { return pos_; }

 private:
  // Borrowed: the bytes must outlive the cursor and the pointers Bytes hands out.
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Each byte becomes the code unit of the same value, so 0xE9 gives U+00E9; no code page is
// applied.
std::u16string Widen(const std::uint8_t* p, std::size_t n) { return std::u16string(p, p + n); }

// Recursive descent over one cursor. A helper that returns false has already put its reason in
// error_, so callers just pass the false up to Read.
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
    if (!in_.AtEnd()) return Fail("data after the end of the form");
    return {std::move(form), {}};
  }

 private:
  ReadResult Fail(std::string why) {
    error_ = std::move(why);
    return {std::nullopt, error_};
  }
  // Gives false so that a caller can fail in one return statement. The position is where the
  // cursor stopped, which may be past the start of the faulty item.
  bool Error(const std::string& why) {
    error_ = why + " at byte " + std::to_string(in_.position());
    return false;
  }

  bool ReadObject(FormObject& object, int depth) {
    // The root is depth 0, so 33 levels pass and a 34th fails before recursing further.
    if (depth > kMaxNestingDepth) return Error("objects nested too deeply");
    if (!in_.ShortString(object.class_name) || object.class_name.empty()) {
      return Error("truncated or empty class name");
    }
    // This matters for the root; a child's length byte was already held below 0xF0 in the loop
    // that found it.
    if (object.class_name.size() > kMaxClassNameLength) {
      return Error("class name longer than " + std::to_string(kMaxClassNameLength) + " bytes");
    }
    if (!in_.ShortString(object.object_name)) return Error("truncated object name");
    for (;;) {
      Property property;
      if (!in_.ShortString(property.name)) return Error("truncated property list");
      if (property.name.empty()) break;
      if (!ReadValue(property.value)) return false;
      object.properties.push_back(std::move(property));
    }
    for (;;) {
      std::uint8_t next = 0;
      // Only peeked, because a nonzero byte is the length of the child's class name, which
      // ReadObject must read itself. A zero ends the list and is consumed.
      if (!in_.Peek(next)) return Error("truncated child list");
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
        const std::size_t width = IntegerWidth(static_cast<ValueType>(type));
        if (!in_.Unsigned(width, n)) return Error("truncated integer");
        // Moves the stored sign bit to bit 31, then shifts back arithmetically: for one byte 0xFE
        // the shift is 24, 0xFE000000 comes back as -2. Four bytes shift by 0.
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
        // Keeps the doubled count from wrapping where size_t has 32 bits. The text is allocated
        // only after its bytes are known to be there, so a false count cannot demand huge memory.
        if (n > std::numeric_limits<std::uint32_t>::max() / 2 ||
            !in_.Bytes(std::size_t{n} * 2, p)) {
          return Error("string longer than the stream");
        }
        std::u16string text(n, u'\0');
        for (std::uint32_t i = 0; i < n; ++i) {
          // Low byte first: AC 20 (hex) gives 0x20AC. Surrogates are not checked for pairing.
          text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        }
        value = std::move(text);
        return true;
      }
      case ValueType::kUtf8String: {
        if (!ReadLength(n)) return false;
        if (!in_.Bytes(n, p)) return Error("string longer than the stream");
        std::u16string text;
        if (!DecodeUtf8(std::string_view(reinterpret_cast<const char*>(p), n), text))
          return Error("invalid UTF-8");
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
      // Members keep their stream order, duplicates included.
      case ValueType::kSet: {
        Set set;
        for (;;) {
          std::string member;
          if (!in_.ShortString(member)) return Error("truncated set");
          if (member.empty()) break;
          set.members.push_back(std::move(member));
        }
        value = std::move(set);
        return true;
      }
    }
    // Reached by type bytes that no case handles, such as 5. Their size is unknown, so they cannot
    // be skipped.
    return Error("unknown value type " + std::to_string(type));
  }

  Cursor in_;
  std::string error_;
};

}  // namespace

// The result owns copies of everything, so the caller may free the bytes afterwards.
ReadResult ReadFormStream(const std::uint8_t* data, std::size_t size) {
  return Reader(data, size).Read();
}

}  // namespace kolvar::form_stream
