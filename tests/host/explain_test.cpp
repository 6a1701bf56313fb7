#include "check/explain.h"

#include <gtest/gtest.h>

#include "tests/support/narrow.h"

namespace kolvar::check {
namespace {

using test::Narrow;

// A would-be run says the trace line's decision in its own words and keeps
// the line's details; the command line is not repeated.
TEST(Decision, SaysTheTraceLinesDecisionAsAWouldBeRun) {
  // clang-format off
  const struct {
    Outcome outcome;
    SystemError error;
    RunTrace::Attributes attributes;
    const char* decision;
  } cases[] = {
      {Outcome::kRemoved, 0, RunTrace::Attributes::kReadOnlyClear,
       "would remove; argument 1: \"a b.txt\""},
      {Outcome::kRemoved, 0, RunTrace::Attributes::kChanged,
       "would clear the read-only bit, then remove; argument 1: \"a b.txt\"; attributes 0x23 -> 0x22"},
      {Outcome::kNotRemoved, kErrorSharingViolation, RunTrace::Attributes::kChanged,
       "would clear the read-only bit, then try to remove, and fail (error 32 ERROR_SHARING_VIOLATION); "
       "argument 1: \"a b.txt\"; attributes 0x23 -> 0x22"},
      {Outcome::kNotRemoved, kErrorAccessDenied, RunTrace::Attributes::kWriteFailed,
       "would fail to clear the read-only bit, then try to remove, and fail (error 5 ERROR_ACCESS_DENIED); "
       "argument 1: \"a b.txt\"; attributes 0x23 kept: the write failed (error 5 ERROR_ACCESS_DENIED)"},
      {Outcome::kRemovalPending, 0, RunTrace::Attributes::kNotRead,
       "would remove, and the name would stay until the last program holding it closes it; "
       "argument 1: \"a b.txt\""},
      {Outcome::kDirectory, 0, RunTrace::Attributes::kNotRead,
       "would leave alone: a directory; argument 1: \"a b.txt\""},
      {Outcome::kNotFound, kErrorFileNotFound, RunTrace::Attributes::kNotRead,
       "would leave alone: not found (error 2 ERROR_FILE_NOT_FOUND); argument 1: \"a b.txt\""},
  };
  // clang-format on
  const std::u16string line = u"k.exe \"a b.txt\"";
  for (const auto& c : cases) {
    RunTrace trace;
    trace.command_line = line;
    trace.SetArgument(u"a b.txt");
    trace.Decide(c.outcome, c.error);
    trace.attributes = c.attributes;
    trace.attributes_before = 0x23;
    trace.attributes_after = 0x22;
    trace.write_error = kErrorAccessDenied;
    EXPECT_EQ(Narrow(Decision(trace)), c.decision);
  }
}

// The guard an elevated run turned on is the line's, not the decision's.
TEST(Decision, LeavesTheRedirectionGuardToTheLine) {
  const std::u16string line = u"k.exe a.txt";
  RunTrace trace;
  trace.command_line = line;
  trace.SetArgument(u"a.txt");
  trace.Decide(Outcome::kRemoved);
  trace.redirection_guard = {RedirectionGuard::kOn};
  EXPECT_EQ(Narrow(Decision(trace)), "would remove; argument 1: \"a.txt\"");
  EXPECT_NE(Narrow(TraceLine(trace)).find("; redirection guard: on"), std::string::npos);
}

TEST(GuardText, SaysTheGuardAsTheTraceLineDoes) {
  EXPECT_EQ(Narrow(GuardText({RedirectionGuard::kNotElevated})), "off: not elevated");
  EXPECT_EQ(Narrow(GuardText({RedirectionGuard::kOn})), "on");
  EXPECT_EQ(Narrow(GuardText({RedirectionGuard::kNotAvailable})), "not available on this Windows");
  EXPECT_EQ(Narrow(GuardText({RedirectionGuard::kRefused, kErrorAccessDenied})),
            "refused (error 5 ERROR_ACCESS_DENIED)");
}

TEST(EventNote, GivesTheIdAndWhetherThePolicyHereRecordsIt) {
  EXPECT_EQ(Narrow(EventNote(Outcome::kRemoved, EventLogLevel::kFileMayStillBeThere)),
            "event 100, information, at level 2 only; the policy here (level 1: runs after "
            "which the file may still be there) records nothing");
  EXPECT_EQ(Narrow(EventNote(Outcome::kNotRemoved, EventLogLevel::kFileMayStillBeThere)),
            "event 200, a warning, at levels 1 and 2; the policy here (level 1: runs after "
            "which the file may still be there) records it");
  EXPECT_EQ(Narrow(EventNote(Outcome::kRemoved, EventLogLevel::kOff)),
            "event 100, information, at level 2 only; the policy here (off) records nothing");
}

TEST(CommandLineFor, GivesThePathBackAsArgumentOne) {
  EXPECT_EQ(Narrow(CommandLineFor(u"C:\\My Files\\")), "Kolvar.exe \"C:\\My Files\\\"");
}

}  // namespace
}  // namespace kolvar::check
