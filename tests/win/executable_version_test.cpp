// A built Kolvar.exe's version block as Explorer reads it: the project's
// version in the fixed part and in the string table, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/win/pe_image.h"

namespace kolvar::test {
namespace {

// The project's version, set in project() alone: as text, and its four
// parts, which the fixed part packs two to a 32-bit word.
constexpr wchar_t kVersionText[] = L"" KOLVAR_VERSION;
constexpr WORD kVersion[4] = {KOLVAR_VERSION_PARTS};
constexpr DWORD kVersionHigh = DWORD{kVersion[0]} << 16 | kVersion[1];
constexpr DWORD kVersionLow = DWORD{kVersion[2]} << 16 | kVersion[3];

Bytes VersionInfo() {
  const std::wstring path = KolvarPath();
  DWORD ignored = 0;
  Bytes info(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
  if (info.empty() ||
      !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) {
    throw std::runtime_error("no version information");
  }
  return info;
}

// Returns the value and its length (characters for text, bytes otherwise),
// or null when the block has no such entry.
const void* Query(const Bytes& info, const wchar_t* path, UINT* length = nullptr) {
  void* value = nullptr;
  UINT size = 0;
  if (!::VerQueryValueW(info.data(), path, &value, &size)) return nullptr;
  if (length) *length = size;
  return value;
}

// One node of the version tree: wLength, wValueLength, wType, key, value and
// children, each part aligned to 32 bits.
struct VersionNode {
  std::wstring key;
  size_t children = 0;
  size_t end = 0;
};

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

VersionNode ReadNode(const Bytes& info, size_t at) {
  VersionNode node;
  const size_t length = Read<WORD>(info, at);
  const size_t value_length = Read<WORD>(info, at + 2);
  const bool text = Read<WORD>(info, at + 4) == 1;
  if (length == 0) throw std::runtime_error("empty version node");
  size_t p = at + 6;
  for (; Read<WORD>(info, p) != 0; p += 2) node.key += static_cast<wchar_t>(Read<WORD>(info, p));
  node.children = Align4(Align4(p + 2) + (text ? value_length * 2 : value_length));
  node.end = at + length;
  return node;
}

std::vector<VersionNode> Children(const Bytes& info, const VersionNode& parent) {
  std::vector<VersionNode> children;
  for (size_t at = parent.children; at < parent.end; at = Align4(children.back().end)) {
    children.push_back(ReadNode(info, at));
  }
  return children;
}

// Every string as "table\name", whatever the tables are called.
std::set<std::wstring> StringNames(const Bytes& info) {
  std::set<std::wstring> names;
  for (const auto& block : Children(info, ReadNode(info, 0))) {
    if (block.key != L"StringFileInfo") continue;
    for (const auto& table : Children(info, block)) {
      for (const auto& string : Children(info, table)) names.insert(table.key + L"\\" + string.key);
    }
  }
  return names;
}

TEST(ExecutableVersion, FixedPartSaysTheProjectVersionOfAWin32Application) {
  const Bytes info = VersionInfo();
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(info, L"\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, kVersionHigh);
  EXPECT_EQ(fixed->dwFileVersionLS, kVersionLow);
  EXPECT_EQ(fixed->dwProductVersionMS, kVersionHigh);
  EXPECT_EQ(fixed->dwProductVersionLS, kVersionLow);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST(ExecutableVersion, OnlyTranslationIsUsEnglishWindowsLatin1) {
  const Bytes info = VersionInfo();
  UINT length = 0;
  const auto* translation =
      static_cast<const WORD*>(Query(info, L"\\VarFileInfo\\Translation", &length));
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
}

TEST(ExecutableVersion, StringTableHoldsTheTwoVersionsAndNothingElse) {
  const Bytes info = VersionInfo();
  EXPECT_EQ(StringNames(info),
            (std::set<std::wstring>{L"040904E4\\FileVersion", L"040904E4\\ProductVersion"}));

  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    const auto* value = static_cast<const wchar_t*>(
        Query(info, (std::wstring(L"\\StringFileInfo\\040904E4\\") + name).c_str()));
    ASSERT_NE(value, nullptr) << Narrow(name);
    EXPECT_EQ(std::wstring(value), kVersionText) << Narrow(name);
  }
  // The same through the API, for the names Explorer shows.
  for (const wchar_t* name :
       {L"CompanyName", L"FileDescription", L"InternalName", L"LegalCopyright", L"OriginalFilename",
        L"ProductName", L"Comments"}) {
    EXPECT_EQ(Query(info, (std::wstring(L"\\StringFileInfo\\040904E4\\") + name).c_str()), nullptr)
        << Narrow(name);
  }
}

}  // namespace
}  // namespace kolvar::test
