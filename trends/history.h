// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every status report of a run, as the driver sent it, with its time and whether the link was lost
// before it; and the plots' view of it: per pixel column the minimum and the maximum of each
// trace, so that a value held for one report still shows at any span. A ring: once it holds its
// capacity, the oldest report goes with each new one; its memory grows with the reports it holds.
// Blocks of kBlockReports reports keep their extremes as they fill, so that decimating a wide span
// reads the blocks and only the reports at the columns' edges.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "trends/analog_traces.h"

namespace vmd::trends {

inline constexpr std::size_t kBlockReports = 32;
// 2^20 reports: 11.6 hours at 25 a second (40 MB when full).
inline constexpr std::size_t kDefaultHistoryCapacity = std::size_t{1} << 20;
// A history that never drops a report (a recording read from a file).
inline constexpr std::size_t kUnboundedHistory =
    std::numeric_limits<std::size_t>::max() / 2 / kBlockReports * kBlockReports;

struct Sample {
  std::int64_t timeMs = 0;  // since the run started
  TDriverStatus status{};
  TDriverLimits limits{};  // the full scales in force
  TraceValues values{};
  std::uint8_t errorCode = 0;
  bool gapBefore = false;  // the link was lost between this report and the one before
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
  // `capacity` is rounded up to whole blocks; `reserve` reports get their memory at once (none
  // needs to move while the history grows to that size).
  explicit History(std::size_t capacity = kDefaultHistoryCapacity, std::size_t reserve = 0);

  // Constant time; the oldest report goes when the ring is full. A time before the latest one
  // (a clock that stepped back) is taken as the latest; returns the time kept.
  std::int64_t Add(std::int64_t timeMs, const TDriverStatus& status, const TDriverLimits& limits);
  // The next report follows a gap in the link: the plots do not join it to the one before.
  void MarkGap() { gapPending_ = true; }
  void Clear();

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  // Reports ever added; the oldest kept is number Added() - Size().
  std::uint64_t Added() const { return added_; }
  // 0 is the oldest report kept.
  Sample At(std::size_t index) const;
  std::int64_t TimeAt(std::size_t index) const { return times_[Slot(index)]; }
  bool GapBefore(std::size_t index) const { return reports_[Slot(index)].gapBefore != 0; }
  // The index of the first report at or after `timeMs` (Size() when none).
  std::size_t IndexAtOrAfter(std::int64_t timeMs) const;
  // The report nearest to `timeMs`; empty when there is none.
  std::optional<Sample> Nearest(std::int64_t timeMs) const;

  Decimated Decimate(const ColumnWindow& window) const;
  // Decimate into `out`, reusing its storage (no allocation once it has the size).
  void Decimate(const ColumnWindow& window, Decimated& out) const;

 private:
  // A report as kept: 32 bytes.
  struct Kept {
    TDriverStatus status;
    std::uint8_t gapBefore = 0;
  };
  // The extremes of one block's reports, per trace (NaN left out), and what its reports share.
  struct Block {
    std::array<float, kTraceCount> min;
    std::array<float, kTraceCount> max;
    std::array<std::uint8_t, kTraceCount> count;
    std::uint8_t errorCode;
    std::uint8_t gap;
  };
  struct Column;

  std::size_t Slot(std::size_t index) const {
    return static_cast<std::size_t>((added_ - size_ + index) % capacity_);
  }
  const TDriverLimits& LimitsOf(std::uint64_t number, std::size_t& hint) const;
  void AddRaw(std::uint64_t number, std::size_t& limitsHint, Column& column) const;

  std::size_t capacity_;
  std::uint64_t added_ = 0;
  std::size_t size_ = 0;
  bool gapPending_ = false;
  std::vector<std::int64_t> times_;
  std::vector<Kept> reports_;
  std::vector<Block> blocks_;
  // The full scales from the report of each number on: changes are rare.
  std::vector<std::pair<std::uint64_t, TDriverLimits>> limits_;
};

}  // namespace vmd::trends
