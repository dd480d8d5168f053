// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/view_range.h"

#include <algorithm>

namespace vmd::trends {

// Holds the plot's mode, together with the span for Latest and the range for Fixed, and turns them
// into a time range given the data's first and last report. ShowFixed bounds a wanted range in
// width and position before keeping it, while Hold keeps a range exactly as given. ColumnsFor maps
// a range onto the column grid used to draw it.
void ViewRange::ShowLatest(std::int64_t spanMs) {
  mode_ = ViewMode::Latest;
  spanMs_ = std::max(spanMs, kNarrowestMs);
}

void ViewRange::ShowFixed(TimeRange wanted, std::int64_t firstMs, std::int64_t lastMs) {
  lastMs = std::max(lastMs, firstMs);
  const std::int64_t data = lastMs - firstMs;
  // For example, data from 0 to 10,000 allows 12,000, but a Latest span of 60,000 is wider and
  // wins.
  const std::int64_t widest = std::max({data + data / 5, spanMs_, kNarrowestMs});
  std::int64_t width = std::clamp(wanted.Width(), kNarrowestMs, widest);
  // The width is trimmed evenly on both sides, so the centre stays put. For example, wanted
  // 0..200,000 trimmed to 60,000 starts at 70,000.
  std::int64_t from = wanted.fromMs + (wanted.Width() - width) / 2;
  // At least a tenth of the range shows data.
  const std::int64_t overlap = width / 10;
  // Continuing: with data 0..10,000 the overlap is 6,000, so `from` must lie within
  // -54,000..4,000. A start of 70,000 becomes 4,000, and 6,000 ms of data still show.
  from = std::clamp(from, firstMs - width + overlap, lastMs - overlap);
  fixed_ = {from, from + width};
  mode_ = ViewMode::Fixed;
}

void ViewRange::Hold(TimeRange range) {
  fixed_ = range;
  mode_ = ViewMode::Fixed;
}

TimeRange ViewRange::Range(std::int64_t firstMs, std::int64_t lastMs, std::int64_t endMs) const {
  switch (mode_) {
    case ViewMode::All: {
      lastMs = std::max(lastMs, firstMs + kNarrowestMs);
      // A little room on either side, so that the first and last report are not on the frame.
      const std::int64_t room = (lastMs - firstMs) / 100;
      return {firstMs - room, lastMs + room};
    }
    case ViewMode::Latest:
      return {endMs - spanMs_, endMs};
    case ViewMode::Fixed:
      return fixed_;
  }
  // Reached only for a value outside the enum.
  return fixed_;
}

ColumnWindow ViewRange::ColumnsFor(const TimeRange& range, int columns) {
  columns = std::max(columns, 1);
  const std::int64_t width = std::max<std::int64_t>(range.Width(), 1);
  // This rounds up, so the columns cover the range. For example, a width of 1,000 on 300 columns
  // gives 4 ms per column.
  const std::int64_t column = std::max<std::int64_t>(1, (width + columns - 1) / columns);
  return AlignedWindow(range.toMs, width + column, columns + 1);
}

}  // namespace vmd::trends
