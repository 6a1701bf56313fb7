#include "check/line_pattern.h"

namespace kolvar::check {
namespace {

using Ranges = std::vector<std::pair<unsigned char, unsigned char>>;

bool IsAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The ranges of an escape's class (\s, \d, \w), or of the one character it
// names; false for an escape outside the subset.
bool EscapeRanges(char c, Ranges& ranges, bool& negated) {
  negated = c == 'S' || c == 'D' || c == 'W';
  switch (Lower(static_cast<unsigned char>(c))) {
    case 's':
      ranges.insert(ranges.end(), {{' ', ' '}, {'\t', '\r'}});
      return true;
    case 'd':
      ranges.push_back({'0', '9'});
      return true;
    case 'w':
      ranges.insert(ranges.end(), {{'0', '9'}, {'a', 'z'}, {'A', 'Z'}, {'_', '_'}});
      return true;
    default:
      break;
  }
  negated = false;
  if (c == 't') {
    ranges.push_back({'\t', '\t'});
    return true;
  }
  if (IsAlphanumeric(c)) return false;  // \b, \n, \1, ...: not in the subset
  ranges.push_back({static_cast<unsigned char>(c), static_cast<unsigned char>(c)});
  return true;
}

// `text` from `at` on: a number, or -1 where there is none.
int Number(const std::string& text, std::size_t& at) {
  int value = -1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = (value < 0 ? 0 : value * 10) + (text[at++] - '0');
  }
  return value;
}

}  // namespace

std::optional<LinePattern> LinePattern::Parse(const std::string& text, std::string& error) {
  LinePattern pattern;
  std::size_t at = 0;
  if (text.compare(0, 4, "(?i)") == 0) {
    pattern.ignore_case_ = true;
    at = 4;
  }
  const auto fail = [&](const std::string& what) {
    error = what + " at offset " + std::to_string(at) + " of " + text;
    return std::nullopt;
  };
  pattern.alternatives_.emplace_back();
  while (true) {
    Alternative& alternative = pattern.alternatives_.back();
    if (at < text.size() && text[at] == '^' && alternative.atoms.empty()) {
      alternative.at_start = true;
      ++at;
    }
    while (at < text.size() && text[at] != '|') {
      const char c = text[at];
      if (c == '$' && (at + 1 == text.size() || text[at + 1] == '|')) {
        alternative.at_end = true;
        ++at;
        break;
      }
      Atom atom;
      if (c == '\\') {
        if (at + 1 == text.size()) return fail("a \\ at the end");
        if (!EscapeRanges(text[at + 1], atom.ranges, atom.negated)) {
          return fail(std::string("\\") + text[at + 1] + " (not in the subset)");
        }
        at += 2;
      } else if (c == '.') {
        atom.negated = true;  // no range excluded: any character
        ++at;
      } else if (c == '[') {
        ++at;
        if (at < text.size() && text[at] == '^') {
          atom.negated = true;
          ++at;
        }
        bool first = true;
        while (at < text.size() && (text[at] != ']' || first)) {
          first = false;
          unsigned char low = static_cast<unsigned char>(text[at]);
          if (text[at] == '\\') {
            if (at + 1 == text.size()) return fail("a \\ at the end");
            bool negated = false;
            Ranges escaped;
            if (!EscapeRanges(text[at + 1], escaped, negated) || negated) {
              return fail(std::string("\\") + text[at + 1] + " in a class (not in the subset)");
            }
            at += 2;
            if (escaped.size() > 1 || escaped[0].first != escaped[0].second) {
              atom.ranges.insert(atom.ranges.end(), escaped.begin(), escaped.end());
              continue;
            }
            low = escaped[0].first;
          } else {
            ++at;
          }
          unsigned char high = low;
          if (at + 1 < text.size() && text[at] == '-' && text[at + 1] != ']') {
            high = static_cast<unsigned char>(text[at + 1]);
            if (text[at + 1] == '\\' || high < low) return fail("a range");
            at += 2;
          }
          atom.ranges.push_back({low, high});
        }
        if (at == text.size()) return fail("a [ not closed");
        ++at;
      } else if (c == '(' || c == ')' || c == '^' || c == '$' || c == '*' || c == '+' || c == '?' ||
                 c == '{' || c == '}' || c == ']') {
        return fail(std::string("'") + c + "' (not in the subset)");
      } else {
        atom.ranges.push_back({static_cast<unsigned char>(c), static_cast<unsigned char>(c)});
        ++at;
      }
      // Its quantifier, if any.
      if (at < text.size()) {
        const char q = text[at];
        if (q == '*' || q == '+' || q == '?') {
          atom.min = q == '+' ? 1 : 0;
          atom.max = q == '?' ? 1 : -1;
          ++at;
        } else if (q == '{') {
          ++at;
          atom.min = Number(text, at);
          atom.max = atom.min;
          if (at < text.size() && text[at] == ',') {
            ++at;
            atom.max = Number(text, at);
          }
          if (atom.min < 0 || at == text.size() || text[at] != '}' ||
              (atom.max >= 0 && atom.max < atom.min)) {
            return fail("a {n,m} quantifier");
          }
          ++at;
        }
        if (at < text.size() &&
            (text[at] == '*' || text[at] == '+' || text[at] == '?' || text[at] == '{')) {
          return fail("a second quantifier (lazy or possessive: not in the subset)");
        }
      }
      alternative.atoms.push_back(std::move(atom));
    }
    if (at == text.size()) break;
    if (text[at] != '|') return fail("text after $");
    ++at;
    pattern.alternatives_.emplace_back();
  }
  return pattern;
}

bool LinePattern::Holds(const Atom& atom, unsigned char c) const {
  bool in = false;
  for (const auto& [low, high] : atom.ranges) {
    if (c >= low && c <= high) in = true;
    if (ignore_case_) {
      for (unsigned char other :
           {Lower(c), static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)}) {
        if (other >= low && other <= high) in = true;
      }
    }
  }
  return in != atom.negated;
}

bool LinePattern::MatchFrom(const Alternative& alternative, std::size_t atom,
                            const std::string& line, std::size_t at) const {
  if (atom == alternative.atoms.size()) return !alternative.at_end || at == line.size();
  const Atom& a = alternative.atoms[atom];
  std::size_t count = 0;
  while (at + count < line.size() && (a.max < 0 || count < static_cast<std::size_t>(a.max)) &&
         Holds(a, static_cast<unsigned char>(line[at + count]))) {
    ++count;
  }
  for (std::size_t taken = count + 1; taken-- > static_cast<std::size_t>(a.min);) {
    if (MatchFrom(alternative, atom + 1, line, at + taken)) return true;
  }
  return false;
}

bool LinePattern::Finds(const std::string& line) const {
  for (const Alternative& alternative : alternatives_) {
    for (std::size_t at = 0; at <= line.size(); ++at) {
      if (MatchFrom(alternative, 0, line, at)) return true;
      if (alternative.at_start) break;
    }
  }
  return false;
}

}  // namespace kolvar::check
