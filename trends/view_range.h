// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stretch of time the plot shows: everything there is (All, where a recording opens), the
// latest span (Latest, the live plot, following the reports), or a range the person chose by
// zooming, panning or picking an event (Fixed, which stays put while reports come). Times are
// milliseconds since the run's start.

#include <cstdint>

#include "trends/history.h"

namespace vmd::trends {

struct TimeRange {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  std::int64_t Width() const { return toMs - fromMs; }
  friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

enum class ViewMode { All, Latest, Fixed };

class ViewRange {
 public:
  // The narrowest range the plot zooms to, and how far a range may lie beyond the data: a
  // tenth of its width.
  static constexpr std::int64_t kNarrowestMs = 100;

  ViewMode Mode() const { return mode_; }
  std::int64_t SpanMs() const { return spanMs_; }

  void ShowAll() { mode_ = ViewMode::All; }
  void ShowLatest(std::int64_t spanMs);
  // A range the person asked for, within the data from `firstMs` to `lastMs`: no narrower than
  // kNarrowestMs, no wider than the data and a little room (or the span of Latest, if wider), and
  // never off the data altogether.
  void ShowFixed(TimeRange wanted, std::int64_t firstMs, std::int64_t lastMs);
  // Holds `range` as it stands (the plot paused where it was).
  void Hold(TimeRange range);

  // The range shown for data from `firstMs` to `lastMs`; `endMs`: where Latest ends (the live
  // plot: now, so that it moves on without reports).
  TimeRange Range(std::int64_t firstMs, std::int64_t lastMs, std::int64_t endMs) const;

  // The columns that cover `range` on `columns` pixels, on the columns' grid (so that panning
  // keeps each column's reports), one column more so that both edges are drawn.
  static ColumnWindow ColumnsFor(const TimeRange& range, int columns);

 private:
  ViewMode mode_ = ViewMode::All;
  std::int64_t spanMs_ = 60'000;
  TimeRange fixed_;
};

}  // namespace vmd::trends
