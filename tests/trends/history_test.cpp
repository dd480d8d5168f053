// SPDX-License-Identifier: GPL-3.0-or-later
// The history of values: the ring keeps the newest reports, the decimation keeps every extreme
// of every pixel column, and the windows stay on the columns' grid.
#include "trends/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vmd::trends {
namespace {

TraceValues Filled(float value) {
  TraceValues values;
  values.fill(value);
  return values;
}

struct WindowCase {
  std::int64_t endMs;
  std::int64_t spanMs;
  int columns;
  std::int64_t fromMs;
  std::int64_t columnMs;
  int columnsMade;
};

class AlignedWindowTest : public ::testing::TestWithParam<WindowCase> {};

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

INSTANTIATE_TEST_SUITE_P(
    Spans, AlignedWindowTest,
    ::testing::Values(WindowCase{10'000, 10'000, 1000, 10, 10, 1000},  // 10 s, 10 ms columns
                      WindowCase{10'009, 10'000, 1000, 10, 10, 1000},  // on in the same column
                      WindowCase{10'000, 10'000, 936, 0, 11, 910},     // fewer, whole-ms columns
                      WindowCase{3'600'000, 3'600'000, 800, 4'500, 4'500, 800},   // 1 h
                      WindowCase{1'000, 3'600'000, 800, -3'595'500, 4'500, 800},  // at the start
                      WindowCase{5, 10'000, 3, -6'668, 3'334, 3},  // span not divisible
                      WindowCase{0, 10, 100, -9, 1, 10}));         // columns finer than 1 ms

TEST(HistoryTest, TheRingKeepsTheNewestReports) {
  History history(4);
  for (int i = 0; i < 6; ++i) history.Add(i * 40, Filled(static_cast<float>(i)), 0);
  ASSERT_EQ(history.Size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(history.At(i).timeMs, static_cast<std::int64_t>(i + 2) * 40);
    EXPECT_EQ(history.At(i).values[kCurrentActTrace], static_cast<float>(i + 2));
  }
  EXPECT_THROW(history.At(4), std::out_of_range);
  history.Clear();
  EXPECT_EQ(history.Size(), 0U);
  EXPECT_FALSE(history.Nearest(0));
}

TEST(HistoryTest, AClockThatStepsBackKeepsTheTimesInOrder) {
  History history(8);
  history.Add(100, Filled(1), 0);
  history.Add(60, Filled(2), 0);
  EXPECT_EQ(history.At(1).timeMs, 100);
  const Decimated d = history.Decimate({0, 50, 4});
  EXPECT_EQ(d.traces[0][2].count, 2U);
}

struct NearestCase {
  std::int64_t at;
  std::int64_t found;
};

class NearestTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestTest, FindsTheReportClosestInTime) {
  History history(8);
  for (const std::int64_t t : {0, 40, 80, 200}) history.Add(t, Filled(static_cast<float>(t)), 0);
  const auto sample = history.Nearest(GetParam().at);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->timeMs, GetParam().found);
  EXPECT_EQ(sample->values[kSupplyVoltageTrace], static_cast<float>(GetParam().found));
}

INSTANTIATE_TEST_SUITE_P(Times, NearestTest,
                         ::testing::Values(NearestCase{-500, 0}, NearestCase{0, 0},
                                           NearestCase{19, 0}, NearestCase{20, 0},
                                           NearestCase{21, 40}, NearestCase{150, 200},
                                           NearestCase{139, 80}, NearestCase{9999, 200}));

// The decimation against the obvious computation, on random values, for the spans the window
// offers and a history that has wrapped around.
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
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-100, 100);
  std::vector<Sample> kept;
  for (std::size_t i = 0; i < c.reports; ++i) {
    Sample s;
    s.timeMs = static_cast<std::int64_t>(i) * 40 + static_cast<std::int64_t>(random() % 3);
    for (float& v : s.values) v = value(random);
    s.errorCode = random() % 50 == 0 ? static_cast<std::uint8_t>(1 + random() % 5) : 0;
    history.Add(s.timeMs, s.values, s.errorCode);
    kept.push_back(s);
  }
  if (kept.size() > c.capacity)
    kept.erase(kept.begin(), kept.end() - static_cast<long>(c.capacity));
  const ColumnWindow window = AlignedWindow(kept.back().timeMs, c.spanMs, c.columns);
  const Decimated d = history.Decimate(window);
  ASSERT_EQ(d.columns, window.columns);

  std::vector<std::array<ColumnRange, kTraceCount>> expected(static_cast<std::size_t>(d.columns));
  std::vector<std::uint8_t> errors(static_cast<std::size_t>(d.columns), 0);
  for (const Sample& s : kept) {
    if (s.timeMs < window.fromMs) continue;
    const auto column = static_cast<std::size_t>((s.timeMs - window.fromMs) / window.columnMs);
    ASSERT_LT(column, expected.size());
    errors[column] = std::max(errors[column], s.errorCode);
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      ColumnRange& r = expected[column][t];
      r.min = r.count ? std::min(r.min, s.values[t]) : s.values[t];
      r.max = r.count ? std::max(r.max, s.values[t]) : s.values[t];
      ++r.count;
    }
  }
  for (std::size_t col = 0; col < expected.size(); ++col) {
    EXPECT_EQ(d.errorCodes[col], errors[col]) << "column " << col;
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      EXPECT_EQ(d.traces[t][col].count, expected[col][t].count) << "column " << col;
      if (expected[col][t].count == 0) continue;
      EXPECT_EQ(d.traces[t][col].min, expected[col][t].min) << "column " << col;
      EXPECT_EQ(d.traces[t][col].max, expected[col][t].max) << "column " << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, DecimationTest,
    ::testing::Values(DecimationCase{10'000, 800, 1000, 600},      // sparser than the pixels
                      DecimationCase{60'000, 800, 4000, 3000},     // one minute
                      DecimationCase{900'000, 640, 30000, 25000},  // 15 minutes
                      DecimationCase{3'600'000, 800, 2048, 5000},  // wrapped, older than kept
                      DecimationCase{3'600'000, 1200, kDefaultHistoryCapacity, 90'000}));  // 1 h

// A value held for exactly one report among an hour of them is the extreme of its column, and the
// error it carried marks that column.
TEST(HistoryTest, OneReportSpikeSurvivesTheHourSpan) {
  History history;
  const std::size_t reports = 90'000;  // one hour at 25 reports a second
  for (std::size_t i = 0; i < reports; ++i) {
    TraceValues values = Filled(1.0f);
    std::uint8_t error = 0;
    if (i == 45'123) {
      values[kCurrentActTrace] = 5.0f;
      values[kSupplyVoltageTrace] = -3.0f;
      error = 1;
    }
    history.Add(static_cast<std::int64_t>(i) * 40, values, error);
  }
  const Decimated d = history.Decimate(AlignedWindow(reports * 40 - 1, 3'600'000, 800));
  int spikes = 0;
  int dips = 0;
  int marks = 0;
  for (int c = 0; c < d.columns; ++c) {
    const auto col = static_cast<std::size_t>(c);
    spikes += d.traces[kCurrentActTrace][col].max == 5.0f ? 1 : 0;
    dips += d.traces[kSupplyVoltageTrace][col].min == -3.0f ? 1 : 0;
    marks += d.errorCodes[col] == 1 ? 1 : 0;
    EXPECT_EQ(d.traces[kTemperatureTrace][col].max, 1.0f);
  }
  EXPECT_EQ(spikes, 1);
  EXPECT_EQ(dips, 1);
  EXPECT_EQ(marks, 1);
}

TEST(HistoryTest, GapsAndMissingValuesAreKeptApart) {
  History history(16);
  TraceValues withNan = Filled(2.0f);
  withNan[kPwmActTrace] = std::numeric_limits<float>::quiet_NaN();
  history.Add(0, Filled(1.0f), 0);
  history.Add(10, withNan, 0);
  history.MarkGap();
  history.Add(25, Filled(3.0f), 0);
  const Decimated d = history.Decimate({0, 10, 3});
  EXPECT_EQ(d.gapBefore, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(d.traces[kPwmActTrace][1].count, 0U) << "NaN is no value";
  EXPECT_EQ(d.traces[kSupplyVoltageTrace][1].count, 1U);
  EXPECT_EQ(d.traces[kSupplyVoltageTrace][2].min, 3.0f);
}

}  // namespace
}  // namespace vmd::trends
