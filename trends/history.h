// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every status report's analog values at full rate, in a ring of fixed size (an hour and more at
// 25 reports a second), and the plots' view of it: per pixel column the minimum and the maximum of
// each trace, so that a value held for one report still shows at the widest span.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trends/analog_traces.h"

namespace vmd::trends {

// 2^17 reports: 87 minutes at 25 a second, 5.5 MB.
inline constexpr std::size_t kDefaultHistoryCapacity = std::size_t{1} << 17;

struct Sample {
  std::int64_t timeMs = 0;  // since the session started
  TraceValues values{};
  std::uint8_t errorCode = 0;
};

// One pixel column of one trace; `count` 0 when no report fell into it (NaN values skipped).
struct ColumnRange {
  float min = 0;
  float max = 0;
  std::uint32_t count = 0;
};

struct Decimated {
  std::int64_t fromMs = 0;
  std::int64_t columnMs = 1;
  int columns = 0;
  std::array<std::vector<ColumnRange>, kTraceCount> traces;
  std::vector<std::uint8_t> errorCodes;  // per column: the highest error code reported, 0 none
  std::vector<bool> gapBefore;           // per column: the link was lost before a report in it
};

// The window of at most `columns` columns of whole milliseconds that covers `spanMs` (and less
// than one column more) and ends at or after `endMs`, its edges on multiples of the column width
// so that columns keep their reports from one redraw to the next.
struct ColumnWindow {
  std::int64_t fromMs = 0;
  std::int64_t columnMs = 1;
  int columns = 0;
};
ColumnWindow AlignedWindow(std::int64_t endMs, std::int64_t spanMs, int columns);

class History {
 public:
  explicit History(std::size_t capacity = kDefaultHistoryCapacity);

  // Constant time; the oldest report goes when the ring is full. A time before the latest one
  // (a clock that stepped back) is taken as the latest.
  void Add(std::int64_t timeMs, const TraceValues& values, std::uint8_t errorCode);
  // The next report follows a gap in the link: the plots do not join it to the one before.
  void MarkGap() { gapPending_ = true; }
  void Clear();

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  // 0 is the oldest report kept.
  Sample At(std::size_t index) const;
  // The report nearest to `timeMs`; empty when there is none.
  std::optional<Sample> Nearest(std::int64_t timeMs) const;

  Decimated Decimate(const ColumnWindow& window) const;
  // Decimate into `out`, reusing its storage (no allocation once it has the size).
  void Decimate(const ColumnWindow& window, Decimated& out) const;

 private:
  std::size_t Slot(std::size_t index) const { return (head_ + index) % capacity_; }
  std::size_t FirstAtOrAfter(std::int64_t timeMs) const;

  std::size_t capacity_;
  std::size_t head_ = 0;  // slot of the oldest report
  std::size_t size_ = 0;
  bool gapPending_ = false;
  std::vector<std::int64_t> times_;
  std::array<std::vector<float>, kTraceCount> values_;
  std::vector<std::uint8_t> errorCodes_;
  std::vector<std::uint8_t> gaps_;
  mutable std::vector<std::size_t> bounds_;  // Decimate's column boundaries, kept for their storage
};

}  // namespace vmd::trends
