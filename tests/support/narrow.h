// Text in the tests' messages and names: UTF-16 as printable ASCII
// (anything outside 32..126 shows as \uXXXX), ASCII as UTF-16, and names
// compared without case.
#pragma once

#include <cstdio>
#include <cstring>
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

inline std::wstring Widen(const char* ascii) {
  return std::wstring(ascii, ascii + std::strlen(ascii));
}

// ASCII letters lowered: file and folder names, which Windows compares
// without case.
inline std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

}  // namespace kolvar::test
