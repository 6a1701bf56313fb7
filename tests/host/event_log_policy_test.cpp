#include "removal/event_log_policy.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "removal/run_trace.h"
#include "tests/host/every_outcome.h"
#include "tests/support/narrow.h"

namespace kolvar {
namespace {

using test::Narrow;

TEST(EventLogPolicy, OnlyTheValuesOneAndTwoSwitchItOn) {
  EXPECT_EQ(EventLogLevelFrom(std::nullopt), EventLogLevel::kOff);  // absent or another type
  EXPECT_EQ(EventLogLevelFrom(0), EventLogLevel::kOff);
  EXPECT_EQ(EventLogLevelFrom(1), EventLogLevel::kFileMayStillBeThere);
  EXPECT_EQ(EventLogLevelFrom(2), EventLogLevel::kEveryRun);
  EXPECT_EQ(EventLogLevelFrom(3), EventLogLevel::kOff);
  EXPECT_EQ(EventLogLevelFrom(0xFFFFFFFF), EventLogLevel::kOff);
}

TEST(EventLogPolicy, TheListOfEveryOutcomeHoldsEachOnce) {
  std::set<int> values;
  for (const Outcome outcome : test::kEveryOutcome) values.insert(static_cast<int>(outcome));
  EXPECT_EQ(values.size(), std::size(test::kEveryOutcome));
  EXPECT_EQ(*values.begin(), 0);
  EXPECT_EQ(*values.rbegin(), static_cast<int>(Outcome::kNotRemoved));
  EXPECT_EQ(values.size(), static_cast<std::size_t>(Outcome::kNotRemoved) + 1);
}

// What a decision leaves in the log at a level: nothing, information or a
// warning.
enum class Recorded { kNothing, kInformation, kWarning };

Recorded RecordedAt(EventLogLevel level, Outcome outcome) {
  const auto event = EventFor(level, outcome);
  if (!event) return Recorded::kNothing;
  return event->type == EventType::kWarning ? Recorded::kWarning : Recorded::kInformation;
}

// Every decision at each level: recorded or not, as which type, under which
// ID. The IDs are published in the guide; a change here breaks deployers'
// filters and must be deliberate.
TEST(EventLogPolicy, EachDecisionHasItsStableIdAndTypeAtEachLevel) {
  constexpr auto kNothing = Recorded::kNothing;
  constexpr auto kInfo = Recorded::kInformation;
  constexpr auto kWarn = Recorded::kWarning;
  const struct {
    Outcome outcome;
    std::uint32_t id;
    Recorded level_1;  // policy value 1: runs where the file may still be there
    Recorded level_2;  // policy value 2: every run
  } cases[] = {
      {Outcome::kRemoved, 100, kNothing, kInfo},
      {Outcome::kNoArgument, 101, kNothing, kInfo},
      {Outcome::kBlank, 102, kNothing, kInfo},
      {Outcome::kNotFound, 103, kNothing, kInfo},
      {Outcome::kDirectory, 104, kNothing, kInfo},
      {Outcome::kLinkToDirectory, 105, kNothing, kInfo},
      {Outcome::kTargetGone, 106, kNothing, kInfo},
      {Outcome::kUndecided, 199, kNothing, kInfo},
      {Outcome::kNotRemoved, 200, kWarn, kWarn},
      {Outcome::kNotCleared, 201, kWarn, kWarn},
      {Outcome::kVolumeCheckFailed, 202, kWarn, kWarn},
      {Outcome::kChangedBeforeCheck, 203, kWarn, kWarn},
      {Outcome::kNoLongerAFile, 204, kWarn, kWarn},
      {Outcome::kRemovalPending, 205, kWarn, kWarn},
      {Outcome::kTargetDoesNotOpen, 206, kWarn, kWarn},
      {Outcome::kNotListed, 207, kWarn, kWarn},
  };
  std::set<int> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    covered.insert(static_cast<int>(c.outcome));
    EXPECT_EQ(EventId(c.outcome), c.id);
    EXPECT_EQ(RecordedAt(EventLogLevel::kOff, c.outcome), kNothing);
    EXPECT_EQ(RecordedAt(EventLogLevel::kFileMayStillBeThere, c.outcome), c.level_1);
    EXPECT_EQ(RecordedAt(EventLogLevel::kEveryRun, c.outcome), c.level_2);
    for (const auto level : {EventLogLevel::kFileMayStillBeThere, EventLogLevel::kEveryRun}) {
      if (const auto event = EventFor(level, c.outcome)) {
        EXPECT_EQ(event->id, c.id);
      }
    }
  }
  EXPECT_EQ(covered.size(), std::size(test::kEveryOutcome)) << "an outcome has no row";
}

// The rule deployers build on, for every outcome but the undecided one
// (never traced, 199): the 100s say nothing the run was asked to remove is
// left, the 200s that the named entry may still be there, and exactly those
// are warnings, recorded at level 1.
TEST(EventLogPolicy, TheHundredsSayWhetherTheFileMayStillBeThere) {
  std::set<std::uint32_t> ids;
  for (const Outcome outcome : test::kEveryOutcome) {
    SCOPED_TRACE(static_cast<int>(outcome));
    const std::uint32_t id = EventId(outcome);
    EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " twice";
    EXPECT_NE(id, 107u) << "107 was never published and stays unused";
    const bool may_be_there = FileMayStillBeThere(outcome);
    if (outcome != Outcome::kUndecided) {
      EXPECT_EQ(id / 100, may_be_there ? 2u : 1u) << id;
    }
    EXPECT_EQ(EventFor(EventLogLevel::kFileMayStillBeThere, outcome).has_value(), may_be_there);
    EXPECT_EQ(EventFor(EventLogLevel::kEveryRun, outcome)->type,
              may_be_there ? EventType::kWarning : EventType::kInformation);
  }
}

// A reporter and a writer that note what they were given.
struct Recorder {
  static inline SystemError answer = kErrorSuccess;
  static inline std::vector<RunEvent> events;
  static inline std::vector<std::u16string> texts;
  static inline std::vector<std::u16string> lines;

  static SystemError Report(const RunEvent& event, std::u16string_view text) {
    events.push_back(event);
    texts.emplace_back(text);
    return answer;
  }
  static void Write(const std::u16string& line) { lines.push_back(line); }

  explicit Recorder(SystemError report_answer) {
    answer = report_answer;
    events.clear();
    texts.clear();
    lines.clear();
  }
};

RunTrace RemovedTrace() {
  RunTrace trace;
  trace.command_line = u"k.exe a.txt";
  trace.SetArgument(u"a.txt");
  trace.Decide(Outcome::kRemoved);
  return trace;
}

// The event goes first, so that a log which does not take it shows in the
// one trace line; the event's text is the line as it was before.
TEST(EventLogPolicy, RecordRunReportsTheEventBeforeItWritesTheTrace) {
  const Recorder refused(1502);
  RunTrace trace = RemovedTrace();
  RecordRun(trace, EventLogLevel::kEveryRun, Recorder::Report, Recorder::Write);
  ASSERT_EQ(Recorder::events.size(), 1u);
  EXPECT_EQ(Recorder::events[0].id, 100u);
  EXPECT_EQ(Recorder::events[0].type, EventType::kInformation);
  EXPECT_EQ(Narrow(Recorder::texts[0]),
            "Kolvar: removed; argument 1: \"a.txt\"; command line: k.exe a.txt");
  ASSERT_EQ(Recorder::lines.size(), 1u);
  EXPECT_EQ(Narrow(Recorder::lines[0]),
            "Kolvar: removed; argument 1: \"a.txt\"; event log: not written "
            "(error 1502 ERROR_LOG_FILE_FULL); command line: k.exe a.txt");

  const Recorder taken(kErrorSuccess);
  RunTrace again = RemovedTrace();
  RecordRun(again, EventLogLevel::kEveryRun, Recorder::Report, Recorder::Write);
  EXPECT_EQ(Recorder::events.size(), 1u);
  ASSERT_EQ(Recorder::lines.size(), 1u);
  EXPECT_EQ(Recorder::lines[0], Recorder::texts[0]);
}

TEST(EventLogPolicy, RecordRunWritesOnlyTheTraceWhereTheLevelAsksForNoEvent) {
  for (const auto level : {EventLogLevel::kOff, EventLogLevel::kFileMayStillBeThere}) {
    const Recorder refused(1502);
    RunTrace trace = RemovedTrace();
    RecordRun(trace, level, Recorder::Report, Recorder::Write);
    EXPECT_TRUE(Recorder::events.empty());
    ASSERT_EQ(Recorder::lines.size(), 1u);
    EXPECT_EQ(Narrow(Recorder::lines[0]),
              "Kolvar: removed; argument 1: \"a.txt\"; command line: k.exe a.txt");
  }
}

// A command line as long as Windows allows: the log would refuse the whole
// line, so the event gets as much of it as the log takes, the trace all.
TEST(EventLogPolicy, RecordRunCutsTheEventsTextToWhatTheLogTakes) {
  const Recorder taken(kErrorSuccess);
  RunTrace trace;
  const std::u16string name = u"C:\\" + std::u16string(32000, u'n') + u".txt";
  const std::u16string command_line = u"k.exe " + name;  // the trace holds a view of it
  trace.command_line = command_line;
  trace.SetArgument(name);
  trace.Decide(Outcome::kNotFound);
  RecordRun(trace, EventLogLevel::kEveryRun, Recorder::Report, Recorder::Write);
  ASSERT_EQ(Recorder::texts.size(), 1u);
  ASSERT_EQ(Recorder::lines.size(), 1u);
  ASSERT_GT(Recorder::lines[0].size(), kLongestEventString);
  EXPECT_EQ(Recorder::texts[0].size(), kLongestEventString);
  EXPECT_EQ(Recorder::texts[0], Recorder::lines[0].substr(0, kLongestEventString));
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
