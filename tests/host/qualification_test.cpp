#include "check/qualification.h"

#include <gtest/gtest.h>

#include "check/sha256.h"

namespace kolvar::check {
namespace {

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// FIPS 180-4's examples, and a message that fills the padding's last block.
TEST(Sha256, GivesTheStandardsDigests) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(Bytes(c.message)), c.digest);
}

TEST(ParseSums, ReadsSha256sumsLinesByName) {
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  const auto sums = ParseSums(a + "  x64/Kolvar.exe\r\n" + b + "  x86/Kolvar.exe\n" +
                              "not a line\n" + std::string(64, 'G') + "  bad.exe\n");
  EXPECT_EQ(sums,
            (std::map<std::string, std::string>{{"x64/Kolvar.exe", a}, {"x86/Kolvar.exe", b}}));
}

Report Sample() {
  Report report;
  report.facts = {{"Windows", "10.0 build 19045"}};
  report.checks = {
      {"IQ-01", "p", "d", "c", "a \"quoted\" \\ path", Verdict::kPassed},
      {"OQ-01", "p", "d", "c", "a", Verdict::kFailed},
      {"OQ-08", "p", "d", "c", "no link here", Verdict::kSkipped},
      {"OQ-09", "p", "d", "c", "no link here", Verdict::kSkipped},
  };
  return report;
}

TEST(Report, EndsWithTheCountsInTextAndJson) {
  const Report report = Sample();
  EXPECT_EQ(ClosingLine(report), "1 passed, 1 failed, 2 skipped");
  const std::string text = ReportText(report);
  EXPECT_EQ(text.substr(text.size() - 33), "\r\n1 passed, 1 failed, 2 skipped\r\n");
  EXPECT_NE(text.find("OQ-01  failed\r\n"), std::string::npos) << text;
  const std::string json = ReportJson(report);
  EXPECT_NE(json.find("\"actual\": \"a \\\"quoted\\\" \\\\ path\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"passed\": 1,\n  \"failed\": 1,\n  \"skipped\": 2\n}"), std::string::npos)
      << json;
}

}  // namespace
}  // namespace kolvar::check
