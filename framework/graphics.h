// Fonts, colours and icons of forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::framework {

// An RGB value, or a system colour index with the top byte 0xFF.
using TColor = std::int32_t;
constexpr TColor kSystemColorFlag = static_cast<TColor>(0xFF000000);
constexpr TColor clBtnFace = kSystemColorFlag | COLOR_BTNFACE;
constexpr TColor clWindowText = kSystemColorFlag | COLOR_WINDOWTEXT;

std::optional<TColor> ColorFromIdent(const std::string& name);
std::optional<int> CharsetFromIdent(const std::string& name);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
std::optional<TFontStyle> FontStyleFromIdent(const std::string& name);

class TFont {
 public:
  std::u16string Name() const { return name_; }
  int Height() const { return height_; }
  int Charset() const { return charset_; }
  TColor Color() const { return color_; }
  unsigned Style() const { return style_; }

  void SetName(std::u16string name) { name_ = std::move(name), Changed(); }
  void SetHeight(int height) { height_ = height, Changed(); }
  void SetCharset(int charset) { charset_ = charset, Changed(); }
  void SetColor(TColor color) { color_ = color; }
  void SetStyle(unsigned style) { style_ = style, Changed(); }

  // The system font for the current settings, made on first use.
  HFONT Handle();

 private:
  void Changed() { handle_.reset(); }

  std::u16string name_ = u"Tahoma";
  int height_ = -11;
  int charset_ = DEFAULT_CHARSET;
  TColor color_ = clWindowText;
  unsigned style_ = 0;
  win32::ScopedFont handle_;
};

class TIcon {
 public:
  // Takes the first image of an icon file. False when the data is not a
  // well-formed icon file or the system refuses the image.
  bool LoadFromIconFile(const std::vector<std::uint8_t>& file);
  HICON Handle() const { return handle_.get(); }

 private:
  win32::ScopedIcon handle_;
};

}  // namespace kolvar::framework
