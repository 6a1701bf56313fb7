// Owners of system handles, one line a kind, so nothing closes a handle by
// hand. Every owner closes what it holds exactly once, and a close never
// changes the thread's last error: an owner often goes out of scope between
// the failing call and the GetLastError that reports it.
#pragma once

#include <type_traits>
#include <utility>

#include "win32/windows_api.h"

namespace kolvar::win32 {

// Runs `close` and puts the thread's last error back as it was.
template <typename Close>
void KeepingLastError(Close close) {
  const DWORD error = ::GetLastError();
  close();
  ::SetLastError(error);
}

// A move-only owner. The traits give the handle type, the value an empty
// owner holds (Invalid) and how a handle is closed (Close).
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  // The one validity rule. Kernel handles have two values that are never a
  // handle, null and INVALID_HANDLE_VALUE (functions report failure, some
  // with one, some with the other), and both count as empty; every other
  // kind of handle has only its empty value.
  static bool IsHandle(Handle handle) {
    if constexpr (std::is_same_v<Handle, HANDLE>) {
      return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    } else {
      return handle != Traits::Invalid();
    }
  }

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  bool valid() const { return IsHandle(handle_); }
  explicit operator bool() const { return valid(); }
  Handle get() const { return handle_; }

  Handle release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Handle handle = Traits::Invalid()) {
    const Handle old = std::exchange(handle_, handle);
    if (IsHandle(old)) KeepingLastError([old] { Traits::Close(old); });
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// A kind of handle: its type, the function that closes one, and whether an
// empty owner holds INVALID_HANDLE_VALUE (what the kind's opening function
// returns on failure) rather than null.
template <typename H, auto kClose, bool kEmptyIsInvalidValue = false>
struct HandleKind {
  using Handle = H;
  static Handle Invalid() {
    if constexpr (kEmptyIsInvalidValue) {
      return INVALID_HANDLE_VALUE;
    } else {
      return nullptr;
    }
  }
  static void Close(Handle handle) { kClose(handle); }
};

// clang-format off
using ScopedFile = UniqueHandle<HandleKind<HANDLE, ::CloseHandle, true>>;   // CreateFileW
using ScopedFind = UniqueHandle<HandleKind<HANDLE, ::FindClose, true>>;     // FindFirstFileW
using ScopedKernelHandle = UniqueHandle<HandleKind<HANDLE, ::CloseHandle>>;  // processes, events
using ScopedModule = UniqueHandle<HandleKind<HMODULE, ::FreeLibrary>>;      // LoadLibraryExW
using ScopedWindow = UniqueHandle<HandleKind<HWND, ::DestroyWindow>>;       // CreateWindowExW
using ScopedFont = UniqueHandle<HandleKind<HFONT, ::DeleteObject>>;         // CreateFontIndirectW
using ScopedIcon = UniqueHandle<HandleKind<HICON, ::DestroyIcon>>;  // CreateIconFromResourceEx
using ScopedRegistryKey = UniqueHandle<HandleKind<HKEY, ::RegCloseKey>>;           // RegOpenKeyExW
using ScopedEventSource = UniqueHandle<HandleKind<HANDLE, ::DeregisterEventSource>>;  // RegisterEventSourceW
// clang-format on

// A window's device context from GetDC, released to that window.
class ScopedWindowDC {
 public:
  explicit ScopedWindowDC(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~ScopedWindowDC() {
    if (dc_ != nullptr) KeepingLastError([this] { ::ReleaseDC(window_, dc_); });
  }
  ScopedWindowDC(const ScopedWindowDC&) = delete;
  ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context; the object it replaced goes
// back in when this ends.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), old_(dc != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  // HGDI_ERROR's macro hands 0xFFFFFFFFL to a function that takes a long:
  // the wrap to -1 that -Wsign-conversion reports there is the header's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
  ~ScopedSelectObject() {
    if (old_ != nullptr && old_ != HGDI_ERROR) {
      KeepingLastError([this] { ::SelectObject(dc_, old_); });
    }
  }
#pragma GCC diagnostic pop
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace kolvar::win32
