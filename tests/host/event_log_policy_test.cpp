#include "removal/event_log_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "removal/run_trace.h"

namespace kolvar {
namespace {

TEST(EventLogPolicy, OnlyTheValuesOneAndTwoSwitchItOn) {
  EXPECT_EQ(EventLogLevelFrom(std::nullopt), EventLogLevel::kOff);  // absent or another type
  EXPECT_EQ(EventLogLevelFrom(0), EventLogLevel::kOff);
  EXPECT_EQ(EventLogLevelFrom(1), EventLogLevel::kFileStayed);
  EXPECT_EQ(EventLogLevelFrom(2), EventLogLevel::kEveryRun);
  EXPECT_EQ(EventLogLevelFrom(3), EventLogLevel::kOff);
  EXPECT_EQ(EventLogLevelFrom(0xFFFFFFFF), EventLogLevel::kOff);
}

// Every decision at each level: recorded or not, as which type, under which
// ID. The IDs are published in the guide; a change here breaks deployers'
// filters and must be deliberate.
TEST(EventLogPolicy, EachDecisionHasItsStableIdAndTypeAtEachLevel) {
  constexpr auto kInfo = EventType::kInformation;
  constexpr auto kWarn = EventType::kWarning;
  const struct {
    Outcome outcome;
    bool stayed;  // recorded at level 1, as a warning
    std::uint32_t id;
  } cases[] = {
      {Outcome::kRemoved, false, 100},
      {Outcome::kNoArgument, false, 101},
      {Outcome::kBlank, false, 102},
      {Outcome::kNotFound, false, 103},
      {Outcome::kDirectory, false, 104},
      {Outcome::kLinkToDirectory, false, 105},
      {Outcome::kTargetDoesNotOpen, false, 106},
      {Outcome::kNotListed, false, 107},
      {Outcome::kUndecided, false, 199},
      {Outcome::kNotRemoved, true, 200},
      {Outcome::kNotCleared, true, 201},
      {Outcome::kVolumeCheckFailed, true, 202},
      {Outcome::kChangedBeforeCheck, true, 203},
      {Outcome::kNoLongerAFile, true, 204},
      {Outcome::kRemovalPending, true, 205},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    EXPECT_FALSE(EventFor(EventLogLevel::kOff, c.outcome));

    const auto stayed = EventFor(EventLogLevel::kFileStayed, c.outcome);
    ASSERT_EQ(stayed.has_value(), c.stayed);
    if (stayed) {
      EXPECT_EQ(stayed->type, kWarn);
      EXPECT_EQ(stayed->id, c.id);
    }

    const auto every = EventFor(EventLogLevel::kEveryRun, c.outcome);
    ASSERT_TRUE(every);
    EXPECT_EQ(every->type, c.stayed ? kWarn : kInfo);
    EXPECT_EQ(every->id, c.id);
  }
}

TEST(EventLogPolicy, EventTextIsTheTraceLineCutToWhatTheLogTakes) {
  const std::u16string line = u"Kolvar: removed; command line: k.exe a.txt";
  EXPECT_EQ(EventText(line), line);

  const std::u16string longest(kLongestEventString, u'a');
  EXPECT_EQ(EventText(longest), longest);
  EXPECT_EQ(EventText(longest + u"b"), longest);

  // A character outside the BMP across the limit goes whole.
  std::u16string split(kLongestEventString - 1, u'a');
  split += u"\xD83D\xDE00";
  EXPECT_EQ(EventText(split), std::u16string(kLongestEventString - 1, u'a'));
}

TEST(EventLogPolicy, TraceLineSaysWhenTheLogDidNotTakeTheEvent) {
  RunTrace trace;
  trace.command_line = u"k.exe a.txt";
  trace.SetArgument(u"a.txt");
  trace.Decide(Outcome::kRemoved);
  const std::u16string taken = TraceLine(trace);
  EXPECT_EQ(taken, u"Kolvar: removed; argument 1: \"a.txt\"; command line: k.exe a.txt");

  trace.event_log_error = 1502;
  EXPECT_EQ(TraceLine(trace),
            u"Kolvar: removed; argument 1: \"a.txt\"; event log: not written "
            u"(error 1502 ERROR_LOG_FILE_FULL); command line: k.exe a.txt");
}

}  // namespace
}  // namespace kolvar
