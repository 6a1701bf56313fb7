// The Group Policy template shipped in the release against the program:
// the policy it sets must be the key and value the program reads, every
// text it names must be in its English resources, and its help lists the
// events level 1 records.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "removal/event_log_policy.h"
#include "tests/host/every_outcome.h"
#include "tests/host/source_file.h"
#include "tests/support/narrow.h"

namespace kolvar {
namespace {

using test::ReadSource;

// The values of every attribute `name="..."` in document order.
std::vector<std::string> AttributeValues(const std::string& xml, const std::string& name) {
  std::vector<std::string> values;
  const std::string opening = " " + name + "=\"";
  for (size_t at = xml.find(opening); at != std::string::npos; at = xml.find(opening, at + 1)) {
    const size_t start = at + opening.size();
    values.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  return values;
}

// Each "$(kind.id)" reference's id, for one kind ("string", "presentation").
std::set<std::string> References(const std::string& xml, const std::string& kind) {
  std::set<std::string> ids;
  const std::string opening = "$(" + kind + ".";
  for (size_t at = xml.find(opening); at != std::string::npos; at = xml.find(opening, at + 1)) {
    const size_t start = at + opening.size();
    ids.insert(xml.substr(start, xml.find(')', start) - start));
  }
  return ids;
}

TEST(PolicyTemplate, SetsTheKeyAndValueTheProgramReads) {
  const std::string admx = ReadSource("resources/policy/Kolvar.admx");
  EXPECT_EQ(AttributeValues(admx, "key"), std::vector<std::string>{test::Narrow(kPolicyKey)});
  EXPECT_EQ(AttributeValues(admx, "valueName"),
            std::vector<std::string>{test::Narrow(kPolicyValue)});
  EXPECT_EQ(AttributeValues(admx, "class"), std::vector<std::string>{"Machine"});
  // The two levels, and nothing else, as the program reads them.
  EXPECT_EQ(AttributeValues(admx, "value"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(EventLogLevelFrom(1), EventLogLevel::kFileMayStillBeThere);
  EXPECT_EQ(EventLogLevelFrom(2), EventLogLevel::kEveryRun);
}

TEST(PolicyTemplate, EveryTextItNamesIsInItsEnglishResources) {
  const std::string admx = ReadSource("resources/policy/Kolvar.admx");
  const std::string adml = ReadSource("resources/policy/en-US/Kolvar.adml");
  const auto strings = AttributeValues(adml, "id");
  const std::set<std::string> defined(strings.begin(), strings.end());
  for (const auto& kind : {"string", "presentation"}) {
    for (const auto& id : References(admx, kind)) {
      EXPECT_TRUE(defined.count(id)) << kind << "." << id << " is not in Kolvar.adml";
    }
  }
  // The drop-down list names the policy's one element.
  EXPECT_EQ(AttributeValues(adml, "refId"), AttributeValues(admx, "id"));
}

// The text of the English string `id`.
std::string StringText(const std::string& adml, const std::string& id) {
  const std::string opening = "<string id=\"" + id + "\">";
  const size_t at = adml.find(opening);
  if (at == std::string::npos) return {};
  const size_t start = at + opening.size();
  return adml.substr(start, adml.find("</string>", start) - start);
}

// Each item of the drop-down list, in order: its label as the English
// resources give it, and the number it writes.
std::vector<std::pair<std::string, std::uint32_t>> Items(const std::string& admx,
                                                         const std::string& adml) {
  std::vector<std::pair<std::string, std::uint32_t>> items;
  const std::string label = "<item displayName=\"$(string.";
  const std::string number = "<decimal value=\"";
  for (size_t at = admx.find(label); at != std::string::npos; at = admx.find(label, at + 1)) {
    const size_t id = at + label.size();
    const size_t value = admx.find(number, id) + number.size();
    items.emplace_back(StringText(adml, admx.substr(id, admx.find(')', id) - id)),
                       static_cast<std::uint32_t>(std::stoul(admx.substr(value))));
  }
  return items;
}

// What a deployer picks is what the program does: each label against what
// the level its item writes records for a removed file and for one that
// stayed.
TEST(PolicyTemplate, EachItemWritesTheLevelItsLabelNames) {
  struct Case {
    std::string label;
    bool records_removed;
    bool records_kept;
  };
  const Case cases[] = {{"Runs where the file may still be there", false, true},
                        {"Every run", true, true}};
  const auto items = Items(ReadSource("resources/policy/Kolvar.admx"),
                           ReadSource("resources/policy/en-US/Kolvar.adml"));
  ASSERT_EQ(items.size(), std::size(cases));
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [label, value] = items[i];
    EXPECT_EQ(label, cases[i].label) << "item " << i;
    const EventLogLevel level = EventLogLevelFrom(value);
    EXPECT_EQ(EventFor(level, Outcome::kRemoved).has_value(), cases[i].records_removed)
        << label << " writes " << value;
    EXPECT_EQ(EventFor(level, Outcome::kNotRemoved).has_value(), cases[i].records_kept)
        << label << " writes " << value;
  }
}

// The help's paragraph on level 1 begins with the level's name as the
// drop-down list shows it, and lists one event ID at the start of each line.
TEST(PolicyTemplate, HelpListsExactlyTheEventsLevelOneRecords) {
  const std::string adml = ReadSource("resources/policy/en-US/Kolvar.adml");
  const std::string name = StringText(adml, "EventLog_MayStillBeThere");
  EXPECT_EQ(name, "Runs where the file may still be there");
  const std::string help = StringText(adml, "EventLog_Help");
  const size_t start = help.find("\n\n" + name + ":");
  ASSERT_NE(start, std::string::npos) << "no paragraph on level 1 in the help";
  const std::string paragraph = help.substr(start + 2, help.find("\n\n", start + 2) - start - 2);
  std::set<std::uint32_t> listed;
  for (size_t line = paragraph.find('\n'); line != std::string::npos;
       line = paragraph.find('\n', line + 1)) {
    const std::string id = paragraph.substr(line + 1, 3);
    if (id.find_first_not_of("0123456789") == std::string::npos) {
      listed.insert(static_cast<std::uint32_t>(std::stoul(id)));
    }
  }

  std::set<std::uint32_t> recorded;
  for (const Outcome outcome : test::kEveryOutcome) {
    if (const auto event = EventFor(EventLogLevel::kFileMayStillBeThere, outcome)) {
      recorded.insert(event->id);
    }
  }
  EXPECT_EQ(listed, recorded);
}

}  // namespace
}  // namespace kolvar
