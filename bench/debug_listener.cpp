// Listens to the debug output during a benchmark as a debug-output viewer
// does (DBWIN: a shared 4096-byte buffer and two events), so that what a
// program's OutputDebugStringW costs can be measured with someone listening.
// Says "ready" on standard output once listening; when standard input
// reaches its end, prints "messages N" and, if any came, "last PID TEXT" for
// the last one, and ends. Exit code 1 if the listener's objects cannot be
// made or another listener already holds them.
#include <string>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace {

using kolvar::win32::ScopedKernelHandle;

// The writer's process id, then its text in the ANSI code page, ended by a zero.
constexpr DWORD kBufferSize = 4096;

void WriteStdOut(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// Reads standard input until its end, then signals `stop`.
DWORD WINAPI WatchInput(void* stop) {
  char buffer[256];
  DWORD read = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  ::SetEvent(static_cast<HANDLE>(stop));
  return 0;
}

// A named object made here, not opened: one that exists already belongs to
// another listener, which would take every other message.
HANDLE Made(HANDLE handle) {
  if (handle != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Writers take the mutex to send one message at a time; a writer that only
  // opens it finds it here.
  const ScopedKernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"DBWinMutex"));
  const ScopedKernelHandle mapping(Made(::CreateFileMappingW(
      INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER")));
  const ScopedKernelHandle buffer_ready(
      Made(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")));
  const ScopedKernelHandle data_ready(
      Made(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")));
  const ScopedKernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!mutex || !mapping || !buffer_ready || !data_ready || !stop) {
    WriteStdOut("cannot listen: another listener, or an object not made\n");
    return 1;
  }
  // Mapped for the life of the process.
  const auto* buffer =
      static_cast<const char*>(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kBufferSize));
  if (buffer == nullptr) return 1;
  const ScopedKernelHandle watcher(::CreateThread(nullptr, 0, WatchInput, stop.get(), 0, nullptr));
  if (!watcher) return 1;
  WriteStdOut("ready\n");

  // Data first: a message that came with the end of input is still counted.
  const HANDLE waited[] = {data_ready.get(), stop.get()};
  unsigned long messages = 0;
  DWORD last_pid = 0;
  std::string last_text;
  for (;;) {
    ::SetEvent(buffer_ready.get());
    if (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    ++messages;
    last_pid = *reinterpret_cast<const DWORD*>(buffer);
    const char* text = buffer + sizeof(DWORD);
    std::size_t length = 0;
    while (length < kBufferSize - sizeof(DWORD) && text[length] != '\0') ++length;
    last_text.assign(text, length);
  }

  std::string report = "messages " + std::to_string(messages) + "\n";
  if (messages > 0) {
    // One line whatever the text holds.
    for (char& c : last_text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    report += "last " + std::to_string(last_pid) + " " + last_text + "\n";
  }
  WriteStdOut(report);
  return 0;
}
