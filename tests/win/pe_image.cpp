#include "tests/win/pe_image.h"

#include <algorithm>
#include <cctype>

#include "tests/support/narrow.h"
#include "win32/unique_handle.h"

namespace kolvar::test {

Bytes ReadFileBytes(const std::wstring& path) {
  win32::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot open " + Narrow(path));
  LARGE_INTEGER size{};
  ::GetFileSizeEx(file.get(), &size);
  Bytes bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty() &&
      !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    throw std::runtime_error("cannot read " + Narrow(path));
  }
  bytes.resize(read);
  return bytes;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

PeImage::PeImage(Bytes file_bytes) : bytes(std::move(file_bytes)) {
  const auto dos = Read<IMAGE_DOS_HEADER>(bytes, 0);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
  const size_t nt_at = static_cast<size_t>(dos.e_lfanew);
  if (Read<DWORD>(bytes, nt_at) != IMAGE_NT_SIGNATURE) {
    throw std::runtime_error("no PE header");
  }
  const size_t file_at = nt_at + sizeof(DWORD);
  file = Read<IMAGE_FILE_HEADER>(bytes, file_at);
  const size_t optional_at = file_at + sizeof(IMAGE_FILE_HEADER);
  magic = Read<WORD>(bytes, optional_at);
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    LoadOptional(Read<IMAGE_OPTIONAL_HEADER64>(bytes, optional_at));
  } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    LoadOptional(Read<IMAGE_OPTIONAL_HEADER32>(bytes, optional_at));
  } else {
    throw std::runtime_error("unknown optional header");
  }
  const size_t first = optional_at + file.SizeOfOptionalHeader;
  for (WORD i = 0; i < file.NumberOfSections; ++i) {
    sections.push_back(Read<IMAGE_SECTION_HEADER>(bytes, first + i * sizeof(IMAGE_SECTION_HEADER)));
  }
}

template <typename Optional>
void PeImage::LoadOptional(const Optional& optional) {
  subsystem = optional.Subsystem;
  dll_characteristics = optional.DllCharacteristics;
  subsystem_version = {optional.MajorSubsystemVersion, optional.MinorSubsystemVersion};
  const size_t count =
      std::min<size_t>(optional.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
  directories.assign(optional.DataDirectory, optional.DataDirectory + count);
}

IMAGE_DATA_DIRECTORY PeImage::Directory(size_t index) const {
  return index < directories.size() ? directories[index] : IMAGE_DATA_DIRECTORY{};
}

std::string PeImage::SectionName(const IMAGE_SECTION_HEADER& section) {
  const auto* name = reinterpret_cast<const char*>(section.Name);
  return std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
}

size_t PeImage::FileOffset(DWORD rva) const {
  for (const auto& s : sections) {
    if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
      return rva - s.VirtualAddress + s.PointerToRawData;
    }
  }
  throw std::out_of_range("address outside every section");
}

std::string PeImage::StringAt(DWORD rva) const {
  std::string text;
  for (size_t at = FileOffset(rva); Read<char>(bytes, at) != '\0'; ++at) {
    text += Read<char>(bytes, at);
  }
  return text;
}

std::vector<std::string> PeImage::Imports() const {
  std::vector<std::string> imports;
  const auto directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (directory.VirtualAddress == 0) return imports;
  for (size_t at = FileOffset(directory.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto entry = Read<IMAGE_IMPORT_DESCRIPTOR>(bytes, at);
    if (entry.Name == 0) break;
    const std::string dll = Lower(StringAt(entry.Name));
    const DWORD thunks = entry.OriginalFirstThunk ? entry.OriginalFirstThunk : entry.FirstThunk;
    const size_t thunk_size = Is64Bit() ? 8 : 4;
    for (size_t t = FileOffset(thunks);; t += thunk_size) {
      const ULONGLONG thunk = Is64Bit() ? Read<ULONGLONG>(bytes, t) : Read<DWORD>(bytes, t);
      if (thunk == 0) break;
      const ULONGLONG by_ordinal = Is64Bit() ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
      if (thunk & by_ordinal) {
        imports.push_back(dll + "!#" + std::to_string(thunk & 0xFFFF));
      } else {
        // IMAGE_IMPORT_BY_NAME: a hint, then the name.
        imports.push_back(dll + "!" + StringAt(static_cast<DWORD>(thunk) + sizeof(WORD)));
      }
    }
  }
  return imports;
}

}  // namespace kolvar::test
