#include "check/qualification.h"

namespace kolvar::check {
namespace {

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return "passed";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kSkipped:
      return "skipped";
  }
  return "skipped";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (code < 0x20) {
      out += "\\u" + Digits(code, 4, 16);
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

}  // namespace

Counts CountOf(const Report& report) {
  Counts counts;
  for (const Check& check : report.checks) {
    switch (check.verdict) {
      case Verdict::kPassed:
        ++counts.passed;
        break;
      case Verdict::kFailed:
        ++counts.failed;
        break;
      case Verdict::kSkipped:
        ++counts.skipped;
        break;
    }
  }
  return counts;
}

std::string ClosingLine(const Report& report) {
  const Counts counts = CountOf(report);
  return std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed, " +
         std::to_string(counts.skipped) + " skipped";
}

std::string ReportText(const Report& report) {
  std::string text = "Kolvar qualification report\r\n\r\n";
  for (const auto& [name, value] : report.facts) text += name + ": " + value + "\r\n";
  for (const Check& check : report.checks) {
    text += "\r\n" + check.id + "  " + VerdictText(check.verdict) + "\r\n";
    text += "  Purpose:    " + check.purpose + "\r\n";
    text += "  Procedure:  " + check.procedure + "\r\n";
    text += "  Acceptance: " + check.criterion + "\r\n";
    text += "  Actual:     " + check.actual + "\r\n";
    text += "  Verdict:    " + std::string(VerdictText(check.verdict)) + "\r\n";
  }
  text += "\r\nReviewed by: ____________________  Date: ____________  Signature: ____________\r\n";
  return text + "\r\n" + ClosingLine(report) + "\r\n";
}

std::string ReportJson(const Report& report) {
  std::string json = "{\n  \"facts\": {";
  const char* separator = "\n";
  for (const auto& [name, value] : report.facts) {
    json += separator + std::string("    ") + JsonString(name) + ": " + JsonString(value);
    separator = ",\n";
  }
  json += "\n  },\n  \"checks\": [";
  separator = "\n";
  for (const Check& check : report.checks) {
    json += separator + std::string("    {\"id\": ") + JsonString(check.id) +
            ", \"purpose\": " + JsonString(check.purpose) +
            ", \"procedure\": " + JsonString(check.procedure) +
            ", \"criterion\": " + JsonString(check.criterion) +
            ", \"actual\": " + JsonString(check.actual) +
            ", \"verdict\": " + JsonString(VerdictText(check.verdict)) + "}";
    separator = ",\n";
  }
  const Counts counts = CountOf(report);
  json += "\n  ],\n  \"passed\": " + std::to_string(counts.passed) +
          ",\n  \"failed\": " + std::to_string(counts.failed) +
          ",\n  \"skipped\": " + std::to_string(counts.skipped) + "\n}\n";
  return json;
}

std::string Digits(unsigned long value, int width, unsigned base) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

void SkipAll(std::vector<Check>& checks, const std::string& why) {
  for (Check& check : checks) {
    check.actual = why;
    check.verdict = Verdict::kSkipped;
  }
}

std::string Hex(unsigned long value) { return "0x" + Digits(value, 2, 16); }

std::map<std::string, std::string> ParseSums(const std::string& text) {
  std::map<std::string, std::string> sums;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0) continue;
    const std::string hex = line.substr(0, 64);
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    sums[line.substr(66)] = hex;
  }
  return sums;
}

}  // namespace kolvar::check
