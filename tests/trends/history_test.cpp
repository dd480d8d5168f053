// SPDX-License-Identifier: GPL-3.0-or-later
// The history of reports: the ring keeps the newest reports as the driver sent them, the
// decimation keeps every extreme of every pixel column (through the blocks' extremes and the
// reports around them), and the windows stay on the columns' grid.
#include "trends/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace vmd::trends {
namespace {

// The third field is the PWM full scale: with 1000, a pwmAct of 500 becomes the trace value 50
// (see the full scales test).
const TDriverLimits kLimits{48000, 100, 1000, 5000};

// A report whose supply voltage and actual current read `level` (volts, amperes) and whose
// temperature reads `level` degrees.
TDriverStatus Level(int level, std::uint8_t error = 0) {
  // Unsigned fields clamp negative levels to 0, but currentAct keeps its sign. The trace values
  // then read `level` itself; for example, currentAct 6000 gives 6.0.
  TDriverStatus s;
  s.supplyVoltage = static_cast<std::uint32_t>(std::max(level, 0) * 1000);
  s.currentAct = level * 1000;
  s.temperature = static_cast<std::uint16_t>(std::max(level, 0));
  s.errorCode = error;
  return s;
}

// The inputs to AlignedWindow (end, span, column budget) and the fromMs, columnMs and column count
// expected back.
struct WindowCase {
  std::int64_t endMs;
  std::int64_t spanMs;
  int columns;
  std::int64_t fromMs;
  std::int64_t columnMs;
  int columnsMade;
};

class AlignedWindowTest : public ::testing::TestWithParam<WindowCase> {};

// Besides the exact values, each case must meet these rules: the start lies on the column grid,
// the end falls inside the last column, and the window covers the span with less than one column
// to spare.
TEST_P(AlignedWindowTest, CoversTheSpanOnTheColumnGrid) {
  const WindowCase& c = GetParam();
  const ColumnWindow window = AlignedWindow(c.endMs, c.spanMs, c.columns);
  EXPECT_EQ(window.fromMs, c.fromMs);
  EXPECT_EQ(window.columnMs, c.columnMs);
  EXPECT_EQ(window.columns, c.columnsMade);
  EXPECT_LE(window.columns, c.columns);
  EXPECT_EQ(window.fromMs % window.columnMs, 0);
  const std::int64_t end = window.fromMs + window.columnMs * window.columns;
  EXPECT_LE(window.fromMs, c.endMs);
  EXPECT_GT(end, c.endMs) << "the end lies in the last column";
  EXPECT_GE(end - window.fromMs, c.spanMs);
  EXPECT_LT(end - window.fromMs, c.spanMs + window.columnMs);
}

// Worked through: 10'000 ms over 1000 columns gives 10 ms columns, and the end 10'000 must lie
// inside the last one, so the window runs from 10 to 10'010. With 936 columns, 10.7 ms rounds up
// to 11 ms, and 910 columns of 11 ms (10'010 ms) cover the span. For a span of 10'000 ms over 3
// columns, 3'334 ms columns start at -6'668 so that 5 falls in the last. A 10 ms span asked for in
// 100 columns gets 1 ms columns, so only 10 of them.
INSTANTIATE_TEST_SUITE_P(
    Spans, AlignedWindowTest,
    ::testing::Values(WindowCase{10'000, 10'000, 1000, 10, 10, 1000},  // 10 s, 10 ms columns
                      WindowCase{10'009, 10'000, 1000, 10, 10, 1000},  // on in the same column
                      WindowCase{10'000, 10'000, 936, 0, 11, 910},     // fewer, whole-ms columns
                      WindowCase{3'600'000, 3'600'000, 800, 4'500, 4'500, 800},   // 1 h
                      WindowCase{1'000, 3'600'000, 800, -3'595'500, 4'500, 800},  // at the start
                      WindowCase{5, 10'000, 3, -6'668, 3'334, 3},  // span not divisible
                      WindowCase{0, 10, 100, -9, 1, 10}));         // columns finer than 1 ms

TEST(HistoryTest, TheRingKeepsTheNewestReportsAsTheDriverSentThem) {
  // The requested capacity is rounded up: 40 gives 64.
  History history(40);  // a whole block and more: 64
  ASSERT_EQ(history.Capacity(), 64U);
  // Seventy reports into 64 places push out the six oldest, so At(0) holds report 6. Its time, its
  // limits and its error code (i % 3) must all come back unchanged.
  for (int i = 0; i < 70; ++i)
    history.Add(i * 40, Level(i, static_cast<std::uint8_t>(i % 3)), kLimits);
  ASSERT_EQ(history.Size(), 64U);
  EXPECT_EQ(history.Added(), 70U);
  for (std::size_t i = 0; i < 64; ++i) {
    const Sample sample = history.At(i);
    EXPECT_EQ(sample.timeMs, static_cast<std::int64_t>(i + 6) * 40);
    EXPECT_EQ(sample.status,
              Level(static_cast<int>(i) + 6, static_cast<std::uint8_t>((i + 6) % 3)));
    EXPECT_EQ(sample.limits, kLimits);
    EXPECT_EQ(sample.values[kCurrentActTrace], static_cast<float>(i + 6));
    EXPECT_EQ(sample.errorCode, (i + 6) % 3);
  }
  // An index at or past Size() throws rather than reading an old slot.
  EXPECT_THROW(history.At(64), std::out_of_range);
  history.Clear();
  EXPECT_EQ(history.Size(), 0U);
  // Nearest on an empty history finds nothing.
  EXPECT_FALSE(history.Nearest(0));
}

TEST(HistoryTest, AClockThatStepsBackKeepsTheTimesInOrder) {
  History history(8);
  // Add returns the time it stored. A report at 60 after one at 100 is stored at 100, so the times
  // never go backwards.
  EXPECT_EQ(history.Add(100, Level(1), kLimits), 100);
  EXPECT_EQ(history.Add(60, Level(2), kLimits), 100);
  EXPECT_EQ(history.At(1).timeMs, 100);
  const Decimated d = history.Decimate({0, 50, 4});
  // Columns of 50 ms from 0 put both reports at 100 in column 2, which therefore counts 2.
  EXPECT_EQ(d.traces[0][2].count, 2U);
}

// The full scales in force convert the PWM values; those of reports gone are let go.
TEST(HistoryTest, EachReportKeepsTheFullScalesInForceWhenItCame) {
  History history(64);
  TDriverStatus s;
  s.pwmAct = 500;
  const TDriverLimits half{48000, 100, 1000, 5000};
  const TDriverLimits quarter{48000, 100, 2000, 5000};
  // Reports 0..89 carry PWM full scale 1000 and reports 90..99 carry 2000. With 64 places, reports
  // 36..99 remain.
  for (int i = 0; i < 100; ++i) history.Add(i, s, i < 90 ? half : quarter);
  EXPECT_EQ(history.At(0).values[kPwmActTrace], 50.0f);
  EXPECT_EQ(history.At(63).values[kPwmActTrace], 25.0f);
  // Two 32 ms columns from 36. Column 0 holds 36..67, all at scale 1000, so 50. Column 1 holds
  // 68..99: 50 up to report 89 and 25 from 90, so min 25 and max 50.
  const Decimated d = history.Decimate({36, 32, 2});
  EXPECT_EQ(d.traces[kPwmActTrace][0].min, 50.0f);
  EXPECT_EQ(d.traces[kPwmActTrace][1].min, 25.0f);
  EXPECT_EQ(d.traces[kPwmActTrace][1].max, 50.0f);
}

struct NearestCase {
  std::int64_t at;
  std::int64_t found;
};

class NearestTest : public ::testing::TestWithParam<NearestCase> {};

// With reports at 0, 40, 80 and 200: at 20 the tie goes to the earlier 0, 139 is nearer 80 (59
// against 61), and 150 is nearer 200. IndexAtOrAfter returns the number of reports strictly before
// `at`, which is 4 (the size) at 9999.
TEST_P(NearestTest, FindsTheReportClosestInTime) {
  History history(8);
  const std::array<int, 4> times{0, 40, 80, 200};
  for (const int t : times) history.Add(t, Level(t), kLimits);
  const auto sample = history.Nearest(GetParam().at);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->timeMs, GetParam().found);
  EXPECT_EQ(sample->values[kSupplyVoltageTrace], static_cast<float>(GetParam().found));
  EXPECT_EQ(history.IndexAtOrAfter(GetParam().at),
            static_cast<std::size_t>(std::count_if(times.begin(), times.end(),
                                                   [&](int t) { return t < GetParam().at; })));
}

INSTANTIATE_TEST_SUITE_P(Times, NearestTest,
                         ::testing::Values(NearestCase{-500, 0}, NearestCase{0, 0},
                                           NearestCase{19, 0}, NearestCase{20, 0},
                                           NearestCase{21, 40}, NearestCase{150, 200},
                                           NearestCase{139, 80}, NearestCase{9999, 200}));

// The decimation against the obvious computation, on random reports, for the spans the window
// offers, histories that have wrapped around, and full scales that change.
struct DecimationCase {
  std::int64_t spanMs;
  int columns;
  std::size_t capacity;
  std::size_t reports;
};

class DecimationTest : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(DecimationTest, EveryColumnHoldsTheMinimumAndMaximumOfItsReports) {
  const DecimationCase& c = GetParam();
  History history(c.capacity);
  // A fixed seed makes every run draw the same reports.
  std::mt19937 random(7);
  const auto any = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<Sample> kept;
  for (std::size_t i = 0; i < c.reports; ++i) {
    Sample s;
    // Reports 40 ms apart with up to 2 ms of jitter, so the times still rise strictly.
    s.timeMs = static_cast<std::int64_t>(i) * 40 + any(0, 2);
    s.status.supplyVoltage = static_cast<std::uint32_t>(any(0, 48000));
    s.status.temperature = static_cast<std::uint16_t>(any(0, 120));
    s.status.potentiometer = static_cast<std::uint16_t>(any(0, 3300));
    s.status.analogInput = static_cast<std::uint16_t>(any(0, 5000));
    s.status.currentLimit = any(0, 5000);
    s.status.currentAct = any(-5000, 5000);
    s.status.pwmLimit = static_cast<std::int16_t>(any(0, 1000));
    s.status.pwmAct = static_cast<std::int16_t>(any(-1000, 1000));
    // About one report in fifty carries an error code between 1 and 5.
    s.status.errorCode = any(0, 49) == 0 ? static_cast<std::uint8_t>(any(1, 5)) : 0;
    // Now and then other full scales, once without a PWM scale (no PWM values).
    s.limits = kLimits;
    // In blocks of 700 reports the PWM scale cycles between 1000 and 2000. In the third block
    // every fifth report has scale 0, so its PWM traces are NaN and must not count.
    if (i / 700 % 3 == 1) s.limits.pwmMax = 2000;
    if (i / 700 % 3 == 2 && i % 5 == 0) s.limits.pwmMax = 0;
    // ValuesOf gives the trace values the history is expected to hold for each report, so the
    // reference works from the same numbers.
    s.values = ValuesOf(s.status, s.limits);
    history.Add(s.timeMs, s.status, s.limits);
    kept.push_back(s);
  }
  const std::size_t capacity = history.Capacity();
  // The reference keeps only the last Capacity() reports, as the ring does after wrapping.
  if (kept.size() > capacity) kept.erase(kept.begin(), kept.end() - static_cast<long>(capacity));
  const ColumnWindow window = AlignedWindow(kept.back().timeMs, c.spanMs, c.columns);
  const Decimated d = history.Decimate(window);
  ASSERT_EQ(d.columns, window.columns);

  std::vector<std::array<ColumnRange, kTraceCount>> expected(static_cast<std::size_t>(d.columns));
  std::vector<std::uint8_t> errors(static_cast<std::size_t>(d.columns), 0);
  for (const Sample& s : kept) {
    // Kept reports older than the window's start belong to no column.
    if (s.timeMs < window.fromMs) continue;
    const auto column = static_cast<std::size_t>((s.timeMs - window.fromMs) / window.columnMs);
    ASSERT_LT(column, expected.size());
    // A column's error code is the largest code among its reports; 0 means none.
    errors[column] = std::max(errors[column], s.status.errorCode);
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      if (std::isnan(s.values[t])) continue;
      ColumnRange& r = expected[column][t];
      r.min = r.count ? std::min(r.min, s.values[t]) : s.values[t];
      r.max = r.count ? std::max(r.max, s.values[t]) : s.values[t];
      ++r.count;
    }
  }
  for (std::size_t col = 0; col < expected.size(); ++col) {
    EXPECT_EQ(d.errorCodes[col], errors[col]) << "column " << col;
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      // The counts must match exactly; min and max are compared only where a column has values.
      ASSERT_EQ(d.traces[t][col].count, expected[col][t].count) << "column " << col;
      if (expected[col][t].count == 0) continue;
      EXPECT_EQ(d.traces[t][col].min, expected[col][t].min) << "column " << col << " trace " << t;
      EXPECT_EQ(d.traces[t][col].max, expected[col][t].max) << "column " << col << " trace " << t;
    }
  }
}

// The 2048 and 1000 capacities hold fewer reports than were written (5000 and 4321), so the ring
// has wrapped; at one hour, the window also starts before the oldest kept report. The last case
// fills the default capacity with 100'000 reports over eight hours.
INSTANTIATE_TEST_SUITE_P(
    Spans, DecimationTest,
    ::testing::Values(DecimationCase{10'000, 800, 1000, 600},      // sparser than the pixels
                      DecimationCase{60'000, 800, 4000, 3000},     // one minute
                      DecimationCase{900'000, 640, 30000, 25000},  // 15 minutes
                      DecimationCase{3'600'000, 800, 2048, 5000},  // wrapped, older than kept
                      DecimationCase{3'600'000, 700, 1000, 4321},  // wrapped amid a block
                      DecimationCase{28'800'000, 1200, kDefaultHistoryCapacity, 100'000}));

// A value held for exactly one report among eight hours of them is the extreme of its column at
// every span the window offers, and the error it carried marks that column.
class SpikeTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(SpikeTest, AOneReportSpikeShowsAtTheSpan) {
  // Built once and shared by every span, since 720'000 reports take long to add.
  static const History history = [] {
    History h;
    const std::size_t reports = 720'000;  // eight hours at 25 reports a second
    for (std::size_t i = 0; i < reports; ++i) {
      // The spike is the report 123 before the last one: currentAct 5000 (5.0 A) and error 1 in
      // one report, with every other report at level 1.
      const bool spike = i == reports - 123;
      TDriverStatus s = Level(1, spike ? 1 : 0);
      if (spike) s.currentAct = 5000;
      h.Add(static_cast<std::int64_t>(i) * 40, s, kLimits);
    }
    return h;
  }();
  const std::int64_t end = history.TimeAt(history.Size() - 1);
  const Decimated d = history.Decimate(AlignedWindow(end, GetParam(), 1100));
  int spikes = 0;
  int marks = 0;
  for (int c = 0; c < d.columns; ++c) {
    const auto col = static_cast<std::size_t>(c);
    // Whatever the span, exactly one column may show the spike as its maximum and exactly one the
    // error.
    spikes += d.traces[kCurrentActTrace][col].max == 5.0f ? 1 : 0;
    marks += d.errorCodes[col] == 1 ? 1 : 0;
    // Temperature is 1 in every report, so any column with values must show exactly 1.
    if (d.traces[kTemperatureTrace][col].count > 0) {
      EXPECT_EQ(d.traces[kTemperatureTrace][col].max, 1.0f);
    }
  }
  EXPECT_EQ(spikes, 1);
  EXPECT_EQ(marks, 1);
}

INSTANTIATE_TEST_SUITE_P(Spans, SpikeTest,
                         ::testing::Values(10'000, 60'000, 3'600'000, 28'800'000));

TEST(HistoryTest, GapsAndMissingValuesAreKeptApart) {
  History history(16);
  const TDriverLimits noPwmScale{48000, 100, 0, 5000};
  history.Add(0, Level(1), kLimits);
  // This report has PWM full scale 0, so it yields no PWM value; its other traces still count.
  history.Add(10, Level(2), noPwmScale);
  // The gap belongs to the next report added, so GapBefore(2) is true and GapBefore(1) is false.
  history.MarkGap();
  history.Add(25, Level(3), kLimits);
  EXPECT_FALSE(history.GapBefore(1));
  EXPECT_TRUE(history.GapBefore(2));
  // Columns of 10 ms from 0 put the reports at 0, 10 and 25 into columns 0, 1 and 2, and the
  // report at 25 carries the gap into column 2.
  const Decimated d = history.Decimate({0, 10, 3});
  EXPECT_EQ(d.gapBefore, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(d.traces[kPwmActTrace][1].count, 0U) << "no PWM scale: no value";
  EXPECT_EQ(d.traces[kSupplyVoltageTrace][1].count, 1U);
  EXPECT_EQ(d.traces[kSupplyVoltageTrace][2].min, 3.0f);
}

}  // namespace
}  // namespace vmd::trends
