// The output patterns of the commands table (tests/commands/commands.txt),
// as KolvarCheck holds a guide command's output to them. The table's
// patterns are Perl's; this reads the subset its rows use and refuses the
// rest, so that a row KolvarCheck runs can never mean something else here:
// a leading (?i); alternatives split by |; ^ at an alternative's start and
// $ at its end; literal characters and \ before punctuation; . ; \s \d \w
// (and \S \D \W), \t; classes [...] with ranges, negated by ^; the
// quantifiers * + ? {n} {n,} {n,m}, greedy. No groups.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kolvar::check {

class LinePattern {
 public:
  // The pattern, or nothing with `error` saying what falls outside the subset.
  static std::optional<LinePattern> Parse(const std::string& text, std::string& error);

  // Whether the pattern matches somewhere in `line` (as grep -P and -match read a line).
  bool Finds(const std::string& line) const;

 private:
  struct Atom {
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
    bool negated = false;  // a character none of the ranges holds
    int min = 1;
    int max = 1;  // -1: no limit
  };
  struct Alternative {
    bool at_start = false;
    bool at_end = false;
    std::vector<Atom> atoms;
  };

  bool Holds(const Atom& atom, unsigned char c) const;
  bool MatchFrom(const Alternative& alternative, std::size_t atom, const std::string& line,
                 std::size_t at) const;

  bool ignore_case_ = false;
  std::vector<Alternative> alternatives_;
};

}  // namespace kolvar::check
