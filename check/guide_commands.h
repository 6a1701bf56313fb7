// The guide's commands that KolvarCheck qualify runs on the machine it
// qualifies: the rows of the commands table (tests/commands/commands.txt,
// their one home) whose runners name qualify, taken from it at build time
// (check/CMakeLists.txt writes guide_command_table.h), and how their output
// is held to the rows' patterns.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kolvar::check {

struct GuideCommand {
  std::string title;
  std::vector<std::string> lines;   // as the guide gives them
  std::vector<std::string> expect;  // "> PATTERN": a line matches; "! PATTERN": none does
  std::string when;                 // the machine's state the output holds in; "" any
  bool in_zip = false;              // run in the folder the zip was unpacked to
  bool powershell = false;          // PowerShell lines, else a batch file's
};

// The rows qualify runs, in the table's order.
const std::vector<GuideCommand>& GuideCommandTable();

// The line with each (name, value) put in place.
std::string Filled(std::string line, const std::vector<std::pair<std::string, std::string>>& names);

// What the output's lines miss of the row's expectations ("no line matches
// P", "a line matches P", or a pattern outside the subset LinePattern reads);
// nothing when it shows what the row says.
std::vector<std::string> Mismatches(const GuideCommand& row,
                                    const std::vector<std::string>& output);

}  // namespace kolvar::check
