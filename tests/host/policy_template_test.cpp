// The Group Policy template shipped in the release against the program:
// the policy it sets must be the key and value the program reads, and every
// text it names must be in its English resources.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "removal/event_log_policy.h"
#include "tests/support/narrow.h"

namespace kolvar {
namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(KOLVAR_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
  EXPECT_EQ(EventLogLevelFrom(1), EventLogLevel::kFileStayed);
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

}  // namespace
}  // namespace kolvar
