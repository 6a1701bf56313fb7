#include "check/windows/console.h"

#include "win32/windows_api.h"

namespace kolvar::check {

std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, win32::Wide(text), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, win32::Wide(text), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
  return std::u16string(out.begin(), out.end());
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  while (*text != '\0') out += static_cast<char16_t>(*text++);
  return out;
}

void Print(const std::u16string& text) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD done = 0;
  if (::GetConsoleMode(out, &mode)) {
    ::WriteConsoleW(out, win32::Wide(text), static_cast<DWORD>(text.size()), &done, nullptr);
    return;
  }
  const std::string bytes = ToUtf8(text);
  ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

void PrintLine(const std::u16string& text) { Print(text + u"\r\n"); }

}  // namespace kolvar::check
