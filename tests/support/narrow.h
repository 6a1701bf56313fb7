// UTF-16 text as printable ASCII for test messages: anything outside
// 32..126 shows as \uXXXX.
#pragma once

#include <cstdio>
#include <string>

namespace kolvar::test {

template <typename Char>
std::string Narrow(const std::basic_string<Char>& text) {
  std::string out;
  for (Char c : text) {
    const auto code = static_cast<unsigned>(c);
    if (code >= 32 && code < 127) {
      out.push_back(static_cast<char>(code));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", code & 0xFFFF);
      out += escaped;
    }
  }
  return out;
}

template <typename Char>
std::string Narrow(const Char* text) {
  return Narrow(std::basic_string<Char>(text));
}

}  // namespace kolvar::test
