// Checks the command-line rule on arbitrary UTF-16 text: the three query
// functions agree, tokens obey the quoting rule, trimming only trims.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "removal/command_line.h"
#include "tests/fuzz/check.h"

namespace {

bool IsSeparator(char16_t c) { return c >= 1 && c <= 32; }

// A straightforward reading of the rule, one code at a time, to compare the
// extent-based splitter against.
std::vector<std::u16string> Model(std::u16string_view line) {
  line = line.substr(0, line.find(u'\0'));
  const std::size_t n = line.size();
  std::size_t i = 0;
  std::vector<std::u16string> tokens;
  for (;;) {
    while (i < n) {
      if (IsSeparator(line[i])) {
        ++i;
      } else if (line[i] == u'"' && i + 1 < n && line[i + 1] == u'"') {
        i += 2;
      } else {
        break;
      }
    }
    std::u16string token;
    bool quoted = false;
    for (; i < n; ++i) {
      const char16_t c = line[i];
      if (c == u'"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparator(c)) {
        break;
      } else {
        token.push_back(c);
      }
    }
    if (token.empty() && !tokens.empty()) break;
    tokens.push_back(std::move(token));
    if (tokens.back().empty()) break;  // an empty token 0 means the line is spent
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly sized heap copy so ASan sees any read past the end.
  std::vector<char16_t> units(size / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::u16string_view view(units.data(), units.size());

  const std::vector<std::u16string> tokens = kolvar::SplitCommandLine(view);
  CHECK(!tokens.empty());
  const bool has_quote = view.find(u'"') != std::u16string_view::npos;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::u16string& token = tokens[i];
    CHECK(token.find(u'"') == std::u16string::npos);
    CHECK(token.find(u'\0') == std::u16string::npos);
    if (i > 0) CHECK(!token.empty());
    if (!has_quote) {
      for (char16_t c : token) CHECK(!IsSeparator(c));
    }
  }
  CHECK(tokens == Model(view));

  const int count = kolvar::ArgumentCount(view);
  CHECK(count >= 0 && static_cast<std::size_t>(count) == tokens.size() - 1);
  // Each lookup rescans the line, so long lines get a few indices, not all.
  const int step = count <= 64 ? 1 : count / 16;
  for (int i = 0; i <= count; i += step) {
    CHECK(kolvar::Argument(view, i) == tokens[static_cast<std::size_t>(i)]);
  }
  CHECK(kolvar::Argument(view, count) == tokens[static_cast<std::size_t>(count)]);
  CHECK(kolvar::Argument(view, count + 1).empty());
  CHECK(kolvar::Argument(view, -1).empty());
  if (count > 0) CHECK(!kolvar::Argument(view, 1).empty());

  const std::u16string_view trimmed = kolvar::TrimControl(view);
  if (trimmed.empty()) {
    for (char16_t c : view) CHECK(c <= 32);
  } else {
    CHECK(trimmed.front() > 32 && trimmed.back() > 32);
    // A view into the input whose cut-off ends hold only codes up to 32.
    CHECK(trimmed.data() >= view.data() &&
          trimmed.data() + trimmed.size() <= view.data() + view.size());
    const std::size_t first = static_cast<std::size_t>(trimmed.data() - view.data());
    for (std::size_t i = 0; i < first; ++i) CHECK(view[i] <= 32);
    for (std::size_t i = first + trimmed.size(); i < view.size(); ++i) CHECK(view[i] <= 32);
  }
  return 0;
}
