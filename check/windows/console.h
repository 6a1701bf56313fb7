// KolvarCheck's printing: UTF-16 straight to a console, UTF-8 to a file or
// pipe, so a redirected report keeps every name.
#pragma once

#include <string>

namespace kolvar::check {

void Print(const std::u16string& text);
void PrintLine(const std::u16string& text);
// Text in ASCII, for the program's own words.
std::u16string Ascii(const char* text);
// Text in UTF-8 (from a file): UTF-16.
std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const std::u16string& text);

}  // namespace kolvar::check
