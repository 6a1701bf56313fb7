// Command-line splitting and trimming, as pure functions over UTF-16 text.
//
// The rule decides which file is removed, so it is exact and deliberately
// simpler than the C runtime's: a backslash is an ordinary character, a
// double quote only opens or closes a quoted run and never becomes part of a
// token, pairs of double quotes before a token are skipped, and the program's
// own path (token 0) is split like every other token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolvar {

// Token 0 followed by every argument: the tokens up to, not including, the
// first empty one. Token 0 is always present, possibly empty. Splitting stops
// at the first code 0.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The number of arguments after token 0.
int ArgumentCount(std::u16string_view line);

// Argument `index` (0 is the program's own token); empty when out of range.
std::u16string Argument(std::u16string_view line, int index);

// The text without leading and trailing codes 0 to 32 (space and the control
// characters); everything above 32 stays, no-break space included.
std::u16string_view TrimControl(std::u16string_view text);

}  // namespace kolvar
