// SPDX-License-Identifier: GPL-3.0-or-later
// The event log: which differences between two reports become which events, the error counts and
// their acknowledgement, the log's limit, and its CSV.
#include "trends/event_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/read_csv.h"
#include "trends/event_marks.h"

namespace vmd::trends {
namespace {

using Texts = std::vector<std::string>;

// Collects the text of each event the log still holds, in the order Events() gives them; the
// expected lists below put the oldest first.
Texts TextsOf(const EventLog& log) {
  Texts texts;
  for (const Event& event : log.Events()) texts.push_back(event.text);
  return texts;
}

// The baseline report: state 1 (named "Run"), switch bit 0 (S1) and input bit 0 (IN1) set. Each
// change case starts from it, so only its own change can make events.
TDriverStatus Running() {
  TDriverStatus s;
  s.driverState = 1;
  s.switches = 0x01;
  s.inputs = 0x01;
  return s;
}

// One row of the change table: the name becomes the test's name, `after` is the second report, and
// `events` are the texts it must add, in order.
struct ChangeCase {
  const char* name;
  TDriverStatus after;
  Texts events;
};

class StatusChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// Each case adds the baseline, then its changed report, and compares only the events the second
// report added.
TEST_P(StatusChangeTest, EachDifferenceIsOneEvent) {
  EventLog log;
  log.AddStatus(0, Running());
  // Sequence numbers start at 0 and rise by one per added event. Any event whose sequence is at
  // least the count taken here therefore came from the second report.
  const std::uint64_t first = log.TotalAdded();
  // Every event takes the time of the report that caused it, so each added event must carry 40.
  log.AddStatus(40, GetParam().after);
  Texts added;
  for (const Event& event : log.Events())
    if (event.sequence >= first) {
      added.push_back(event.text);
      EXPECT_EQ(event.timeMs, 40);
    }
  EXPECT_EQ(added, GetParam().events);
}

// The change is a plain function pointer, so the table can pass captureless lambdas. Running() is
// copied before the change, so the cases never share a report.
TDriverStatus With(void (*change)(TDriverStatus&)) {
  TDriverStatus s = Running();
  change(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StatusChangeTest,
    ::testing::Values(
        ChangeCase{"Unchanged", Running(), {}},
        ChangeCase{"AnalogValuesAreNoEvents",
                   With([](TDriverStatus& s) {
                     // Analog readings and the reserved field change here, but none of them makes
                     // an event; only discrete fields do.
                     s.currentAct = 4000;
                     s.supplyVoltage = 12000;
                     s.reserved = 9;
                   }),
                   {}},
        ChangeCase{"State",
                   With([](TDriverStatus& s) { s.driverState = 3; }),
                   {"Driver state Stop on limit"}},
        ChangeCase{"UnknownState",
                   With([](TDriverStatus& s) { s.driverState = 9; }),
                   {"Driver state State code 9"}},
        ChangeCase{"Error",
                   With([](TDriverStatus& s) {
                     // One report that changes state, error and an output gives three events. The
                     // expected list fixes their order: state, then error, then output.
                     s.driverState = 2;
                     s.errorCode = 1;
                     s.outputs = 0x08;
                   }),
                   {"Driver state Error", "Error: Short circuit", "Output OUT1 (error) ON"}},
        ChangeCase{"UnknownError",
                   With([](TDriverStatus& s) { s.errorCode = 77; }),
                   {"Error: Error code 77"}},
        ChangeCase{"Switches",
                   With([](TDriverStatus& s) { s.switches = 0x21; }),
                   {"Switch S6 (auto reverse) ON"}},
        ChangeCase{"SwitchOffAndOn",
                   With([](TDriverStatus& s) { s.switches = 0x04; }),
                   {"Switch S1 (potentiometer internal) OFF", "Switch S3 (soft start) ON"}},
        ChangeCase{"Inputs",
                   With([](TDriverStatus& s) { s.inputs = 0x0E; }),
                   {"Input IN1 (enable) OFF", "Input IN2 (direction) ON",
                    "Input IN3 (limit positive) ON", "Input IN4 (limit negative) ON"}},
        ChangeCase{"UnusedBitsAreNoEvents",
                   With([](TDriverStatus& s) {
                     // Bits that name no input, switch or output. The outputs are set to 0xE7,
                     // which clears exactly 0x08 (OUT1) and 0x10 (OUT2), so no named output
                     // changes.
                     s.inputs |= 0xF0;
                     s.switches |= 0xC0;
                     s.outputs = 0xE7;
                   }),
                   {}},
        ChangeCase{"CurrentLimitOutput",
                   With([](TDriverStatus& s) { s.outputs = 0x10; }),
                   {"Output OUT2 (current limit) ON"}}),
    [](const auto& test) { return std::string(test.param.name); });

// With no earlier report to compare against, the first report tells its state and any error it
// already carries, and that error counts as begun.
TEST(EventLogTest, TheFirstReportTellsTheStateAndAnErrorAlreadyThere) {
  EventLog log;
  TDriverStatus s = Running();
  s.errorCode = 3;
  log.AddStatus(0, s);
  EXPECT_EQ(TextsOf(log), (Texts{"Driver state Run", "Error: Under voltage"}));
  // Stats(code).count counts how often that error began, not how many reports carried it.
  EXPECT_EQ(log.Stats(3).count, 1U);
  // After a gap the next report is compared with nothing again: the error still there counts as
  // a new one (it may have ended and begun while the link was away).
  log.Gap();
  // After Gap() the same error at 1000 counts again (count 2), and lastMs moves to the time of
  // that latest start.
  log.AddStatus(1000, s);
  EXPECT_EQ(log.Stats(3).count, 2U);
  EXPECT_EQ(log.Stats(3).lastMs, 1000);
}

// A fault of exactly one report is counted, marked until acknowledged, and stays in the list.
TEST(EventLogTest, AnErrorOfOneReportIsCountedAndMarkedUntilAcknowledged) {
  // The sequence is ok, fault, ok, 40 ms apart, so the fault lasts exactly one report.
  EventLog log;
  TDriverStatus ok = Running();
  TDriverStatus fault = ok;
  fault.errorCode = 1;
  fault.driverState = 2;
  log.AddStatus(0, ok);
  log.AddStatus(40, fault);
  log.AddStatus(80, ok);
  // The return to ok gives both a state event and an "Error ended" event, in that order.
  EXPECT_EQ(TextsOf(log), (Texts{"Driver state Run", "Driver state Error", "Error: Short circuit",
                                 "Driver state Run", "Error ended: Short circuit"}));
  EXPECT_EQ(log.Stats(1).count, 1U);
  EXPECT_EQ(log.Stats(1).lastMs, 40);
  EXPECT_TRUE(log.Stats(1).marked) << "the error is over, the mark stays";
  // MarkedErrors counts the error codes still marked, whether or not they are still present.
  EXPECT_EQ(log.MarkedErrors(), 1U);

  // Acknowledge clears the mark of code 1 only; the count and lastMs stay.
  log.Acknowledge(1);
  EXPECT_FALSE(log.Stats(1).marked);
  EXPECT_EQ(log.Stats(1).count, 1U) << "acknowledging keeps the count";

  fault.errorCode = 4;
  // Code 4 at 120 directly follows ok, and code 1 at 160 directly follows code 4. A change from
  // one code to another starts the new code, so code 1 reaches count 2 without an ok between.
  log.AddStatus(120, fault);
  fault.errorCode = 1;
  log.AddStatus(160, fault);  // one error straight after another
  EXPECT_EQ(log.Stats(1).count, 2U);
  EXPECT_EQ(log.Stats(4).count, 1U);
  EXPECT_EQ(log.OccurredErrors(), (std::vector<std::uint8_t>{1, 4}));
  // Code 1, marked again by its new start, and code 4 make 2 marks.
  EXPECT_EQ(log.MarkedErrors(), 2U);
  log.AcknowledgeAll();
  EXPECT_EQ(log.MarkedErrors(), 0U);
}

TEST(EventLogTest, TheOldestEventsGoOnceTheLogIsFull) {
  // A log limited to 3 events.
  EventLog log(3);
  // AddLink appends an event of the given kind and text as it stands, without comparing any
  // reports.
  for (int i = 0; i < 5; ++i) log.AddLink(i, EventKind::Link, "e" + std::to_string(i));
  EXPECT_EQ(TextsOf(log), (Texts{"e2", "e3", "e4"}));
  EXPECT_EQ(log.Events().front().sequence, 2U);
  EXPECT_EQ(log.TotalAdded(), 5U);
  // Of the 5 events added, 3 are kept, so 5 - 3 = 2 were dropped from the front.
  EXPECT_EQ(log.Dropped(), 2U);
  // The counts do not depend on the events kept.
  TDriverStatus fault = Running();
  fault.errorCode = 2;
  // Ten ok-then-fault pairs at 100..119 ms. Each fault follows an ok, so it is a new start; the
  // count reaches 10 while only 3 events are kept.
  for (int i = 0; i < 10; ++i) {
    log.AddStatus(100 + 2 * i, Running());
    log.AddStatus(101 + 2 * i, fault);
  }
  EXPECT_EQ(log.Stats(2).count, 10U);
  EXPECT_EQ(log.Events().size(), 3U);
}

struct NameCase {
  std::uint8_t code;
  const char* error;
  const char* state;
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

// The same code goes through both name functions. A code with no name falls back to "Error code N"
// or "State code N"; codes 4 and 5 have error names but no state names.
TEST_P(NameTest, NamesAreThePanelsTexts) {
  EXPECT_EQ(ErrorName(GetParam().code), GetParam().error);
  EXPECT_EQ(DriverStateName(GetParam().code), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Codes, NameTest,
                         ::testing::Values(NameCase{0, "None", "Idle"},
                                           NameCase{1, "Short circuit", "Run"},
                                           NameCase{2, "Over temperature", "Error"},
                                           NameCase{3, "Under voltage", "Stop on limit"},
                                           NameCase{4, "Over voltage", "State code 4"},
                                           NameCase{5, "Internal error", "State code 5"},
                                           NameCase{6, "Error code 6", "State code 6"},
                                           NameCase{255, "Error code 255", "State code 255"}));

// IsoTime turns milliseconds since the Unix epoch into UTC text with three decimals. The third
// case checks the leap day of 2000.
TEST(IsoTimeTest, UtcWithMilliseconds) {
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoTime(1'797'081'102'123), "2026-12-12T13:11:42.123Z");
  EXPECT_EQ(IsoTime(951'782'400'001), "2000-02-29T00:00:00.001Z");
}

TEST(EventLogTest, SavedAsCsvWithDeviceTextsMadeHarmless) {
  EventLog log;
  log.AddLink(0, EventKind::Link, "Link: Connected");
  // An identification text that begins with '=' and holds quotes, a comma and a line break.
  log.AddLink(5, EventKind::Identification, "=HYPERLINK(\"x\"), \"quoted\"\nnext line");
  TDriverStatus fault = Running();
  fault.errorCode = 2;
  log.AddStatus(1500, fault);
  std::ostringstream out;
  // The second argument is the Unix time of log time 0. The event at 5 ms is written as .005, and
  // the one at 1500 ms as 43.500, one and a half seconds later.
  log.WriteCsv(out, 1'797'081'102'000);
  const auto rows = testing::ReadCsv(out.str());
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0], (Texts{"time", "kind", "errorCode", "event"}));
  EXPECT_EQ(rows[1], (Texts{"2026-12-12T13:11:42.000Z", "link", "", "Link: Connected"}));
  EXPECT_EQ(rows[2], (Texts{"2026-12-12T13:11:42.005Z", "identification", "",
                            "'=HYPERLINK(\"x\"), \"quoted\"\nnext line"}));
  EXPECT_EQ(rows[3], (Texts{"2026-12-12T13:11:43.500Z", "state", "", "Driver state Run"}));
  // Only the error row fills the errorCode column; the state row of the same report leaves it
  // empty.
  EXPECT_EQ(rows[4], (Texts{"2026-12-12T13:11:43.500Z", "error", "2", "Error: Over temperature"}));
}

// The plot's strip: per column the kinds of the events in it, an error's end no mark of its own;
// from a log that has dropped its oldest events, only those it keeps.
TEST(EventMarksTest, EachColumnShowsTheKindsOfItsEvents) {
  // Seven events into a log of six, so the first one goes.
  EventLog log(6);
  log.AddLink(50, EventKind::Link, "dropped");          // the oldest: dropped below
  log.AddLink(100, EventKind::Identification, "id");    // column 0
  log.AddLink(950, EventKind::State, "state");          // column 0
  log.AddLink(1000, EventKind::Input, "in");            // column 1, at its start
  log.AddLink(1000, EventKind::Input, "in again");      // column 1
  log.AddLink(2999, EventKind::ErrorCleared, "ended");  // column 2: no mark
  log.AddLink(3500, EventKind::Error, "error");         // column 3
  ASSERT_EQ(log.Dropped(), 1U);
  // The only Link event was dropped, so TimesOf finds none for that kind.
  EXPECT_EQ(log.TimesOf(EventKind::Link).size(), 0U);
  EXPECT_EQ(log.TimesOf(EventKind::Input).size(), 2U);

  // The column window (start, column width, number of columns) and the marks expected per column.
  struct Case {
    std::int64_t fromMs;
    std::int64_t columnMs;
    int columns;
    std::vector<std::uint8_t> marks;
  };
  // In the first case the 1000 ms columns put 100 and 950 in column 0 (Identification gives
  // kLinkMark, State gives kStateMark) and 1000 in column 1. Column 2 holds only the ErrorCleared
  // event and stays 0, 3500 marks column 3, and column 4 is empty. In the third case the window
  // covers 1000..3000, so only the inputs at 1000 fall inside it.
  for (const Case& c :
       std::vector<Case>{{0, 1000, 5, {kLinkMark | kStateMark, kSignalMark, 0, kErrorMark, 0}},
                         {0, 4000, 1, {kLinkMark | kStateMark | kSignalMark | kErrorMark}},
                         {1000, 500, 4, {kSignalMark, 0, 0, 0}},  // 3000 is past the last column
                         {-2000, 1000, 2, {0, 0}},                // before everything kept
                         {0, 1000, 0, {}}}) {
    // The vector starts with a leftover 99, so MarkEvents must size and clear it rather than
    // append to it.
    std::vector<std::uint8_t> marks{99};
    MarkEvents(log, ColumnWindow{c.fromMs, c.columnMs, c.columns}, marks);
    EXPECT_EQ(marks, c.marks) << c.fromMs << " " << c.columnMs << " " << c.columns;
  }
}

}  // namespace
}  // namespace vmd::trends
