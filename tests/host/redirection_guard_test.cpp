#include "removal/redirection_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "removal/event_log_policy.h"
#include "removal/removal.h"
#include "removal/run_trace.h"
#include "tests/support/fake_file_system.h"

namespace kolvar {
namespace {

using test::FakeFileSystem;
using test::Narrow;

// A process as each system would answer for it; counts the policy calls.
struct FakeProcess {
  std::optional<bool> elevated;
  bool has_set_policy = true;
  SystemError policy_error = kErrorSuccess;
  int policy_calls = 0;

  std::optional<bool> Elevated() { return elevated; }
  bool CanSetMitigationPolicy() { return has_set_policy; }
  SystemError EnforceRedirectionTrust() {
    ++policy_calls;
    return policy_error;
  }
};

constexpr SystemError kInvalidParameter = 87;  // a Windows without the policy

TEST(RedirectionGuard, OnlyAnElevatedRunAsksForItAndTheTraceSaysWhatWindowsAnswered) {
  // clang-format off
  const struct {
    const char* what;
    std::optional<bool> elevated;
    bool has_set_policy;
    SystemError policy_error;
    RedirectionGuard guard;
    bool asked;
    const char* trace_part;  // what the line gains before "; command line: "
  } cases[] = {
      {"not elevated", false, true, kErrorSuccess, RedirectionGuard::kNotElevated, false, ""},
      {"not elevated, no policy function", false, false, kErrorSuccess,
       RedirectionGuard::kNotElevated, false, ""},
      {"elevation unknown (before Vista)", std::nullopt, false, kErrorSuccess,
       RedirectionGuard::kNotElevated, false, ""},
      {"elevation unknown, policy function present", std::nullopt, true, kErrorSuccess,
       RedirectionGuard::kNotElevated, false, ""},
      {"elevated, Windows takes it", true, true, kErrorSuccess, RedirectionGuard::kOn, true,
       "; redirection guard: on"},
      {"elevated, no policy function (Windows 7)", true, false, kErrorSuccess,
       RedirectionGuard::kNotAvailable, false,
       "; redirection guard: not available on this Windows"},
      {"elevated, Windows refuses the policy", true, true, kInvalidParameter,
       RedirectionGuard::kRefused, true,
       "; redirection guard: refused (error 87 ERROR_INVALID_PARAMETER)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcess process{c.elevated, c.has_set_policy, c.policy_error};
    const RedirectionGuardState state = GuardRedirectionsIfElevated(process);
    EXPECT_EQ(state.guard, c.guard);
    EXPECT_EQ(state.error, c.guard == RedirectionGuard::kRefused ? c.policy_error : kErrorSuccess);
    EXPECT_EQ(process.policy_calls, c.asked ? 1 : 0);

    RunTrace trace;
    trace.command_line = u"k.exe C:\\a.txt";
    trace.Decide(Outcome::kRemoved);
    const std::string untouched = Narrow(TraceLine(trace));
    trace.redirection_guard = state;
    const std::string line = Narrow(TraceLine(trace));
    const std::string tail = "; command line: k.exe C:\\a.txt";
    EXPECT_EQ(line, "Kolvar: removed" + std::string(c.trace_part) + tail);
    if (c.guard == RedirectionGuard::kNotElevated) {
      EXPECT_EQ(line, untouched);
    }
  }
}

// With the guard on, Windows answers a path through a junction that a
// non-administrator made with error 448 on every call that crosses it: the
// run finds the name unreadable and not listed, touches nothing, and the
// event says the file may still be there.
TEST(RedirectionGuard, AJunctionItRefusesLeavesEverythingAlone) {
  FakeFileSystem fs;
  test::FakeEntry refused;
  refused.query_error = 448;  // ERROR_UNTRUSTED_MOUNT_POINT
  refused.unlisted = true;
  fs.Add(u"C:\\ProgramData\\cache\\old.log", refused);
  RunTrace trace;
  trace.redirection_guard = {RedirectionGuard::kOn};
  trace.command_line = u"k.exe C:\\ProgramData\\cache\\old.log";
  if (const auto target = RemovalTarget(fs, trace.command_line, &trace)) {
    DeleteNamedFile(fs, *target, &trace);
  }
  EXPECT_EQ(trace.outcome, Outcome::kNotListed);
  EXPECT_EQ(Narrow(TraceLine(trace)),
            "Kolvar: left alone: attributes unreadable and not listed as a file "
            "(error 448 ERROR_UNTRUSTED_MOUNT_POINT); argument 1: "
            "\"C:\\ProgramData\\cache\\old.log\"; redirection guard: on; command line: "
            "k.exe C:\\ProgramData\\cache\\old.log");
  for (const std::string& call : fs.calls) {
    EXPECT_EQ(call.rfind("SetAttributes", 0), std::string::npos) << call;
    EXPECT_EQ(call.rfind("Delete", 0), std::string::npos) << call;
  }
  const std::optional<RunEvent> event =
      EventFor(EventLogLevel::kFileMayStillBeThere, trace.outcome);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->id, 207u);
}

}  // namespace
}  // namespace kolvar
