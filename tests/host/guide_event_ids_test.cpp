// The guide's table of event IDs (docs/README.txt, "Why a file stayed")
// against the program: deployers build filters and alerts from it, so it
// lists every ID a run can record, each in the column of its type, and no
// other. The table is read strictly: a layout the reader does not know
// fails the test instead of reading as fewer IDs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "removal/event_log_policy.h"
#include "tests/host/every_outcome.h"
#include "tests/host/source_file.h"

namespace kolvar {
namespace {

using IdSet = std::set<std::uint32_t>;

// The text between a section's title (with its underline) and the next
// title, which follows two blank lines.
std::string Section(const std::string& guide, const std::string& title) {
  const std::string heading = "\n" + title + "\n" + std::string(title.size(), '-') + "\n";
  const size_t start = guide.find(heading);
  if (start == std::string::npos) return {};
  const size_t body = start + heading.size();
  return guide.substr(body, guide.find("\n\n\n", body) - body);
}

struct EventTable {
  IdSet information;
  IdSet warning;
  std::string error;  // empty when the table was read
};

// One column's part of a line. An ID opens an entry at the column's edge
// ("106 a link..."); its text continues four columns further in, under the
// entry's text; a blank part is a column with nothing on that line.
// `open` says whether an entry has begun (a continuation needs one).
bool ReadCell(const std::string& cell, size_t edge, bool& open, IdSet& ids, std::string& error) {
  if (cell.find_first_not_of(' ') == std::string::npos) return true;
  const std::string indent(edge, ' ');
  const bool at_edge = cell.compare(0, edge, indent) == 0 && cell.size() > edge + 4;
  if (at_edge && std::isdigit(static_cast<unsigned char>(cell[edge])) &&
      std::isdigit(static_cast<unsigned char>(cell[edge + 1])) &&
      std::isdigit(static_cast<unsigned char>(cell[edge + 2])) && cell[edge + 3] == ' ' &&
      cell[edge + 4] != ' ') {
    const auto id = static_cast<std::uint32_t>(std::stoul(cell.substr(edge, 3)));
    if (!ids.insert(id).second) {
      error = "ID " + std::to_string(id) + " is listed twice in its column";
      return false;
    }
    open = true;
    return true;
  }
  const std::string continuation(edge + 4, ' ');
  if (open && cell.compare(0, continuation.size(), continuation) == 0 &&
      cell.size() > continuation.size() && cell[continuation.size()] != ' ') {
    return true;
  }
  error = "neither an ID nor its entry's text, four columns in: \"" + cell + "\"";
  return false;
}

// The table: its heading line names the two columns, the warnings' column
// begins where "Warning" does, and the table ends at the first line that
// does not begin with two spaces.
EventTable ReadEventTable(const std::string& section) {
  EventTable table;
  const std::string left = "  Information (level 2 only)";
  const std::string right = "Warning (levels 1 and 2)";
  const size_t heading = section.find("\n" + left + " ");
  if (heading == std::string::npos ||
      section.find("\n" + left + " ", heading + 1) != std::string::npos) {
    table.error = "no single heading line \"" + left + " ... " + right + "\"";
    return table;
  }
  const size_t line_start = heading + 1;
  const size_t heading_end = section.find('\n', line_start);
  const std::string heading_line = section.substr(line_start, heading_end - line_start);
  const size_t column = heading_line.find(right);
  if (column == std::string::npos || heading_line.size() != column + right.size() ||
      heading_line.find_first_not_of(' ', left.size()) != column) {
    table.error = "the heading line is not the two column names: \"" + heading_line + "\"";
    return table;
  }
  bool information_open = false;
  bool warning_open = false;
  for (size_t at = heading_end + 1; at < section.size();) {
    size_t end = section.find('\n', at);
    if (end == std::string::npos) end = section.size();
    const std::string line = section.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 2, "  ") != 0) break;
    // Text that runs over the column's edge belongs to neither column.
    if (line.size() > column && line[column - 1] != ' ') {
      table.error = "text runs across the warnings' column: \"" + line + "\"";
      return table;
    }
    const std::string information = line.substr(0, column);
    const std::string warning = line.size() > column ? line.substr(column) : std::string();
    if (!ReadCell(information, 2, information_open, table.information, table.error) ||
        !ReadCell(warning, 0, warning_open, table.warning, table.error)) {
      table.error += " (line \"" + line + "\")";
      return table;
    }
  }
  if (table.information.empty() || table.warning.empty()) {
    table.error = "a column of the table lists no ID";
  }
  return table;
}

// What the program records: information at level 2 only, or a warning at
// levels 1 and 2, under one ID. An outcome recorded otherwise fits neither
// of the guide's columns.
struct Recorded {
  IdSet information;
  IdSet warning;
};

Recorded WhatTheProgramRecords() {
  Recorded recorded;
  for (const Outcome outcome : test::kEveryOutcome) {
    const auto level_1 = EventFor(EventLogLevel::kFileMayStillBeThere, outcome);
    const auto level_2 = EventFor(EventLogLevel::kEveryRun, outcome);
    if (!level_1 && level_2 && level_2->type == EventType::kInformation) {
      recorded.information.insert(level_2->id);
    } else if (level_1 && level_2 && level_1->type == EventType::kWarning &&
               level_2->type == EventType::kWarning && level_1->id == level_2->id) {
      recorded.warning.insert(level_2->id);
    } else {
      ADD_FAILURE() << "outcome " << static_cast<int>(outcome)
                    << " is recorded as neither of the guide's columns says";
    }
  }
  return recorded;
}

std::string Listed(const IdSet& ids) {
  std::string text;
  for (const auto id : ids) text += std::to_string(id) + " ";
  return text;
}

TEST(GuideEventIds, TableListsEveryRecordedIdInTheColumnOfItsType) {
  const std::string section = Section(test::ReadSource("docs/README.txt"), "Why a file stayed");
  ASSERT_FALSE(section.empty()) << "no section \"Why a file stayed\" in docs/README.txt";
  const EventTable table = ReadEventTable(section);
  ASSERT_EQ(table.error, "") << "docs/README.txt's event-ID table";
  const Recorded recorded = WhatTheProgramRecords();
  EXPECT_EQ(Listed(table.information), Listed(recorded.information))
      << "the guide's information column, then the program's";
  EXPECT_EQ(Listed(table.warning), Listed(recorded.warning))
      << "the guide's warning column, then the program's";
}

// The guide names the warnings' IDs in use today beside each filter on the
// 200s, "(200 to 207 today": every such range is exactly the warnings'.
TEST(GuideEventIds, WarningRangeTodayIsTheProgramsWarnings) {
  const std::string guide = test::ReadSource("docs/README.txt");
  const IdSet warning = WhatTheProgramRecords().warning;
  ASSERT_FALSE(warning.empty());
  const std::string opening = "(200 to ";
  int ranges = 0;
  for (size_t at = guide.find(opening); at != std::string::npos; at = guide.find(opening, at + 1)) {
    ++ranges;
    const size_t start = at + opening.size();
    const std::string range = guide.substr(at, guide.find(')', at) + 1 - at);
    ASSERT_EQ(guide.compare(start + 3, 6, " today"), 0) << "not a range of today's IDs: " << range;
    EXPECT_EQ(std::stoul(guide.substr(start, 3)), *warning.rbegin()) << range;
    EXPECT_EQ(200u, *warning.begin()) << range;
    // The range is whole: no warning ID is missing from it.
    EXPECT_EQ(warning.size(), *warning.rbegin() - 200 + 1) << range;
  }
  EXPECT_GT(ranges, 0) << "the guide names no range \"" << opening << "N today\"";
}

}  // namespace
}  // namespace kolvar
