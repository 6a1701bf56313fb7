// The tests' one reader of program files: a file's bytes, the little-endian
// records in them, and a PE32 or PE32+ image's headers, sections and imports.
// Every read is bounds-checked, so a truncated file fails the test instead of
// reading past the end.
#pragma once

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/windows_api.h"

namespace kolvar::test {

using Bytes = std::vector<unsigned char>;

// The whole file; throws when it cannot be read.
Bytes ReadFileBytes(const std::wstring& path);

// A little-endian record at `offset`.
template <typename T>
T Read(const Bytes& bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    throw std::out_of_range("record past the end of the data");
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// ASCII letters in lower case, as Windows compares DLL names.
std::string Lower(std::string text);

// A system version as a PE header and Microsoft's documentation give it.
struct SystemVersion {
  WORD major = 0;
  WORD minor = 0;
  bool operator<=(const SystemVersion& other) const {
    return major < other.major || (major == other.major && minor <= other.minor);
  }
};

// The fields of a PE32 or PE32+ file that the checks read.
struct PeImage {
  Bytes bytes;
  IMAGE_FILE_HEADER file{};
  WORD magic = 0;
  WORD subsystem = 0;
  WORD dll_characteristics = 0;  // IMAGE_DLLCHARACTERISTICS_*
  SystemVersion subsystem_version;
  std::vector<IMAGE_DATA_DIRECTORY> directories;
  std::vector<IMAGE_SECTION_HEADER> sections;

  // Throws when the bytes are not a PE32 or PE32+ image.
  explicit PeImage(Bytes file_bytes);

  bool Is64Bit() const { return magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC; }

  // An empty directory when the header has fewer entries.
  IMAGE_DATA_DIRECTORY Directory(std::size_t index) const;

  // A section's name: up to eight bytes, not always NUL-terminated.
  static std::string SectionName(const IMAGE_SECTION_HEADER& section);

  // Every imported function as "dll!name" (dll in lower case), or
  // "dll!#ordinal" for one imported by number.
  std::vector<std::string> Imports() const;

 private:
  template <typename Optional>
  void LoadOptional(const Optional& optional);
  std::size_t FileOffset(DWORD rva) const;
  std::string StringAt(DWORD rva) const;
};

}  // namespace kolvar::test
