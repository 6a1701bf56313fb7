#include "framework/graphics.h"

#include <algorithm>
#include <cstring>

namespace kolvar::framework {
namespace {

template <typename T>
struct Named {
  const char* name;
  T value;
};

template <typename T, std::size_t N>
std::optional<T> Lookup(const Named<T> (&table)[N], const std::string& name) {
  for (const auto& entry : table) {
    if (name == entry.name) return entry.value;
  }
  return std::nullopt;
}

// clang-format off
const Named<TColor> kColors[] = {
    {"clBlack", 0x000000},       {"clWhite", 0xFFFFFF},
    {"clRed", 0x0000FF},         {"clGreen", 0x008000},
    {"clBlue", 0xFF0000},        {"clBtnFace", clBtnFace},
    {"clWindow", kSystemColorFlag | COLOR_WINDOW},
    {"clWindowText", clWindowText},
    {"clBtnText", kSystemColorFlag | COLOR_BTNTEXT},
};

const Named<int> kCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},       {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},   {"OEM_CHARSET", OEM_CHARSET},
    {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET}, {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
};

const Named<TFontStyle> kFontStyles[] = {
    {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline},
    {"fsStrikeOut", fsStrikeOut},
};
// clang-format on

std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Read16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<TColor> ColorFromIdent(const std::string& name) { return Lookup(kColors, name); }
std::optional<int> CharsetFromIdent(const std::string& name) { return Lookup(kCharsets, name); }
std::optional<TFontStyle> FontStyleFromIdent(const std::string& name) {
  return Lookup(kFontStyles, name);
}

HFONT TFont::Handle() {
  if (!handle_) {
    LOGFONTW font{};
    font.lfHeight = height_;
    font.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
    font.lfItalic = (style_ & fsItalic) != 0;
    font.lfUnderline = (style_ & fsUnderline) != 0;
    font.lfStrikeOut = (style_ & fsStrikeOut) != 0;
    font.lfCharSet = static_cast<BYTE>(charset_);
    font.lfQuality = DEFAULT_QUALITY;
    const std::size_t length = std::min<std::size_t>(name_.size(), LF_FACESIZE - 1);
    std::memcpy(font.lfFaceName, name_.data(), length * sizeof(wchar_t));
    handle_.reset(::CreateFontIndirectW(&font));
  }
  return handle_.get();
}

bool TIcon::LoadFromIconFile(const std::vector<std::uint8_t>& file) {
  // Header (reserved 0, type 1, count), then 16-byte directory entries.
  constexpr std::size_t kHeader = 6, kEntry = 16;
  if (file.size() < kHeader + kEntry) return false;
  const std::uint8_t* data = file.data();
  if (Read16(data) != 0 || Read16(data + 2) != 1 || Read16(data + 4) == 0) return false;
  const std::uint8_t* entry = data + kHeader;
  const std::uint32_t size = Read32(entry + 8);
  const std::uint32_t offset = Read32(entry + 12);
  if (offset > file.size() || size > file.size() - offset || size == 0) return false;
  const int width = entry[0] == 0 ? 256 : entry[0];
  const int height = entry[1] == 0 ? 256 : entry[1];
  HICON icon = ::CreateIconFromResourceEx(const_cast<PBYTE>(data + offset), size, TRUE, 0x00030000,
                                          width, height, LR_DEFAULTCOLOR);
  if (icon == nullptr) return false;
  handle_.reset(icon);
  return true;
}

}  // namespace kolvar::framework
