#include "check/guide_commands.h"

#include "check/guide_command_table.h"
#include "check/line_pattern.h"

namespace kolvar::check {

const std::vector<GuideCommand>& GuideCommandTable() {
  static const std::vector<GuideCommand> table = GeneratedGuideCommands();
  return table;
}

std::string Filled(std::string line,
                   const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, value] : names) {
    for (std::size_t at = line.find(name); at != std::string::npos;
         at = line.find(name, at + value.size())) {
      line.replace(at, name.size(), value);
    }
  }
  return line;
}

std::vector<std::string> Mismatches(const GuideCommand& row,
                                    const std::vector<std::string>& output) {
  std::vector<std::string> problems;
  for (const std::string& expectation : row.expect) {
    const bool wanted = expectation.compare(0, 2, "> ") == 0;
    const std::string text = expectation.substr(2);
    std::string error;
    const auto pattern = LinePattern::Parse(text, error);
    if (!pattern) {
      problems.push_back("a pattern KolvarCheck does not read: " + error);
      continue;
    }
    bool found = false;
    for (const std::string& line : output) found = found || pattern->Finds(line);
    if (found != wanted)
      problems.push_back((wanted ? "no line matches " : "a line matches ") + text);
  }
  return problems;
}

}  // namespace kolvar::check
