#include "removal/command_line.h"

namespace kolvar {
namespace {

constexpr char16_t kQuote = u'"';

bool IsSeparator(char16_t c) { return c >= 1 && c <= 32; }

// Reads the token that starts at or after `pos` and leaves `pos` after it.
// An empty result means the end of the line was reached.
std::u16string ReadToken(std::u16string_view line, std::size_t& pos) {
  const std::size_t n = line.size();
  for (;;) {
    if (pos < n && IsSeparator(line[pos])) {
      ++pos;
    } else if (pos + 1 < n && line[pos] == kQuote && line[pos + 1] == kQuote) {
      pos += 2;
    } else {
      break;
    }
  }

  std::size_t end = pos;  // find the extent first so the copy is one pass
  while (end < n && line[end] > 32) {
    if (line[end] == kQuote) {
      ++end;
      while (end < n && line[end] != kQuote) ++end;
      if (end < n) ++end;  // the closing quote
    } else {
      ++end;
    }
  }

  std::u16string token;
  token.reserve(end - pos);
  for (; pos < end; ++pos) {
    if (line[pos] != kQuote) token.push_back(line[pos]);
  }
  return token;
}

std::u16string_view UpToFirstNul(std::u16string_view line) {
  return line.substr(0, line.find(u'\0'));
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  line = UpToFirstNul(line);
  std::size_t pos = 0;
  std::vector<std::u16string> tokens;
  tokens.push_back(ReadToken(line, pos));
  for (;;) {
    std::u16string token = ReadToken(line, pos);
    if (token.empty()) break;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

int ArgumentCount(std::u16string_view line) {
  line = UpToFirstNul(line);
  std::size_t pos = 0;
  ReadToken(line, pos);  // token 0
  int count = 0;
  while (!ReadToken(line, pos).empty()) ++count;
  return count;
}

std::u16string Argument(std::u16string_view line, int index) {
  if (index < 0) return {};
  line = UpToFirstNul(line);
  std::size_t pos = 0;
  std::u16string token = ReadToken(line, pos);
  for (int i = 0; i < index; ++i) {
    token = ReadToken(line, pos);
    if (token.empty()) break;
  }
  return token;
}

std::u16string_view TrimControl(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] <= 32) ++first;
  while (last > first && text[last - 1] <= 32) --last;
  return text.substr(first, last - first);
}

}  // namespace kolvar
