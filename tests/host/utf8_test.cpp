#include "form_stream/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/narrow.h"

namespace kolvar {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Each row's bytes are appended to text already there; a malformed row keeps
// what came before its fault.
TEST(Utf8, DecodesWellFormedBytesAndStopsAtTheFirstFault) {
  const struct {
    const char* what;
    std::string_view bytes;
    bool well_formed;
    std::u16string decoded;
  } cases[] = {
      // Each length at its smallest and largest code point.
      {"empty", ""sv, true, u""},
      {"ASCII with a null", "a\0~\x7F"sv, true, u"a\0~\x7F"s},
      {"two bytes", "\xC2\x80\xDF\xBF"sv, true, u"\x0080\x07FF"},
      {"three bytes", "\xE0\xA0\x80\xEF\xBF\xBF"sv, true, u"\x0800\xFFFF"},
      {"three bytes around the surrogates", "\xED\x9F\xBF\xEE\x80\x80"sv, true, u"\xD7FF\xE000"},
      {"four bytes, as a pair", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"sv, true,
       u"\xD800\xDC00\xDBFF\xDFFF"},
      {"mixed", "caf\xC3\xA9 \xE2\x82\xAC"sv, true, u"caf\x00E9 \x20AC"},
      // Overlong forms: a longer sequence than the code point needs.
      {"overlong null in two bytes", "ok\xC0\x80"sv, false, u"ok"},
      {"overlong 7F in two bytes", "\xC1\xBF"sv, false, u""},
      {"overlong null in three bytes", "\xE0\x80\x80"sv, false, u""},
      {"overlong 7FF in three bytes", "\xE0\x9F\xBF"sv, false, u""},
      {"overlong null in four bytes", "\xF0\x80\x80\x80"sv, false, u""},
      {"overlong FFFF in four bytes", "\xF0\x8F\xBF\xBF"sv, false, u""},
      // Surrogates belong to UTF-16 only.
      {"high surrogate", "a\xED\xA0\x80"sv, false, u"a"},
      {"low surrogate", "\xED\xBF\xBF"sv, false, u""},
      {"surrogate pair encoded", "\xED\xA0\x80\xED\xB0\x80"sv, false, u""},
      // Past the last code point.
      {"U+110000", "\xF4\x90\x80\x80"sv, false, u""},
      {"lead F5", "\xF5\x80\x80\x80"sv, false, u""},
      {"lead F8", "\xF8\x88\x80\x80\x80"sv, false, u""},
      // Five- and six-byte leads are no leads at all, even where their bits
      // and three continuations would spell a code point in range.
      {"lead F8 as if of four bytes", "\xF8\x90\x80\x80"sv, false, u""},
      {"lead FC as if of four bytes", "\xFC\x80\x80\x80"sv, false, u""},
      {"lead FF", "\xFF"sv, false, u""},
      // Cut short by the end of the bytes given (each cut from a whole
      // sequence, so reading on past the end would find its rest), or by a
      // byte that is not a continuation.
      {"lone continuation", "a\x80"sv, false, u"a"},
      {"two bytes, one given", "ab\xC3\xA9"sv.substr(0, 3), false, u"ab"},
      {"three bytes, two given", "\xE2\x82\xAC"sv.substr(0, 2), false, u""},
      {"four bytes, three given", "\xF0\x9F\x98\x80"sv.substr(0, 3), false, u""},
      {"continuation replaced by ASCII", "x\xE2\x82\x41"sv, false, u"x"},
      {"continuation replaced by a lead", "\xC3\xC3\xA9"sv, false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string out = u">";
    EXPECT_EQ(DecodeUtf8(c.bytes, out), c.well_formed);
    EXPECT_EQ(test::Narrow(out), test::Narrow(u">" + c.decoded));
  }
}

}  // namespace
}  // namespace kolvar
