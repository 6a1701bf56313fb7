// The one place that includes <windows.h>; everything Windows-specific
// includes this instead, so the same trimmed set of declarations is seen
// everywhere.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// COM and OLE start-up, which the framework's units run.
#include <ole2.h>

#include <string>
#include <vector>

namespace kolvar::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

inline const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

inline std::u16string FromWide(const wchar_t* text) { return FromWide(text, wcslen(text)); }

// A function of kernel32 that older systems lack, looked up at run time, so
// that the program still starts where it is missing: null there.
template <typename Function>
Function Kernel32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

// The running program's own path, however long: GetModuleFileNameW cuts a
// path that fills the buffer short, so the buffer grows up to the system's
// limit of 32,767 characters. Empty when the call fails. The buffer is a
// vector: a std::wstring would link the C++ library's compiled wide strings
// into the program (24 KB more for x64, 34 KB for x86).
inline std::u16string OwnProgramPath() {
  constexpr std::size_t kLongestPath = 32768;  // 32,767 characters and the null
  std::vector<wchar_t> path(MAX_PATH + 1);
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length < size || path.size() == kLongestPath) return FromWide(path.data(), length);
    path.resize(path.size() * 2 < kLongestPath ? path.size() * 2 : kLongestPath);
  }
}

}  // namespace kolvar::win32
