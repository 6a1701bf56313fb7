// UTF-8 to UTF-16, for stored forms and for error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvar {

// Appends UTF-8 `bytes` as UTF-16; false on malformed input, with what came
// before the fault appended. Malformed: a byte that cannot start a sequence,
// a sequence cut short, a longer form than its code point needs, an encoded
// surrogate, or a code point above U+10FFFF.
inline bool DecodeUtf8(std::string_view bytes, std::u16string& out) {
  // The smallest code point a sequence with this many continuation bytes may
  // carry; a smaller one is an overlong form.
  constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t lead = p[i];
    std::uint32_t code = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, extra = 3;
    } else {
      return false;
    }
    if (extra > n - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    i += extra + 1;
    if (code < kSmallest[extra]) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code >= 0x110000) return false;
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

}  // namespace kolvar
