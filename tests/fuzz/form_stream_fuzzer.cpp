// Any bytes, read as a binary form stream and as form text: no crash, no
// read outside the input, an error whenever there is no form, and every form
// that is accepted survives being written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form_stream/form_stream.h"
#include "tests/fuzz/check.h"

namespace {

using kolvar::form_stream::FormObject;
using kolvar::form_stream::ParseFormText;
using kolvar::form_stream::ReadFormStream;
using kolvar::form_stream::ReadResult;
using kolvar::form_stream::WriteFormStream;
using kolvar::form_stream::WriteResult;

void CheckOutcome(const ReadResult& result) {
  if (!result.form) CHECK(!result.error.empty());
}

void CheckRoundTrip(const FormObject& form) {
  // Every form read is one the layout holds, so it is written.
  const WriteResult written = WriteFormStream(form);
  if (!written.stream) std::fprintf(stderr, "read form not written: %s\n", written.error.c_str());
  CHECK(written.stream.has_value());
  const ReadResult again = ReadFormStream(*written.stream);
  if (!again.form) std::fprintf(stderr, "written form rejected: %s\n", again.error.c_str());
  CHECK(again.form.has_value());
  CHECK(*again.form == form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ReadResult binary = ReadFormStream(data, size);
  CheckOutcome(binary);
  if (binary.form) CheckRoundTrip(*binary.form);

  // A file named in the text holds its own name's bytes, or cannot be read
  // when the name is empty.
  const auto read_file = [](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
    if (name.empty()) return std::nullopt;
    return std::vector<std::uint8_t>(name.begin(), name.end());
  };
  const ReadResult text =
      ParseFormText(std::string_view(reinterpret_cast<const char*>(data), size), read_file);
  CheckOutcome(text);
  if (text.form) CheckRoundTrip(*text.form);
  return 0;
}
