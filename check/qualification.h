// KolvarCheck's qualification report: each check with its purpose,
// procedure, acceptance criterion, actual result and verdict, and the
// machine's facts; as text a person signs and as JSON for collecting many
// machines' reports. Text here is UTF-8.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolvar::check {

enum class Verdict { kPassed, kFailed, kSkipped };

struct Check {
  std::string id;         // "IQ-02", "OQ-06"
  std::string purpose;    // what it shows
  std::string procedure;  // what was done, exactly
  std::string criterion;  // what passes
  std::string actual;     // what was found (for a skip: why it did not run)
  Verdict verdict = Verdict::kSkipped;
};

struct Report {
  // The machine and the kit: ("Windows", "10.0 build 19045"), in this order.
  std::vector<std::pair<std::string, std::string>> facts;
  std::vector<Check> checks;
};

struct Counts {
  int passed = 0;
  int failed = 0;
  int skipped = 0;
};
Counts CountOf(const Report& report);

// Marks every check skipped, `why` as its actual result.
void SkipAll(std::vector<Check>& checks, const std::string& why);

// "12 passed, 0 failed, 3 skipped": the report's last line.
std::string ClosingLine(const Report& report);

std::string ReportText(const Report& report);
std::string ReportJson(const Report& report);

// `value` in `base` (10 or 16, upper case), at least `width` digits: the
// report's numbers without the C runtime's printf, which would link in code
// under licences of its own.
std::string Digits(unsigned long value, int width, unsigned base = 10);

// "0x27": attributes and Windows' result codes as the report shows them.
std::string Hex(unsigned long value);

// A SHA256SUMS file's lines ("<64 hex digits>  <name>"), by name; lines of
// another shape are left out.
std::map<std::string, std::string> ParseSums(const std::string& text);

}  // namespace kolvar::check
