// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/history.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vmd::trends {

// With a 10000 ms span over 600 columns, columnMs = ceil(10000/600) = 17 and columns =
// ceil(10000/17) = 589; for endMs 12345 the end's column is 726, so fromMs = (726 + 1 - 589) * 17
// = 2346 and the window runs to 12359.
ColumnWindow AlignedWindow(std::int64_t endMs, std::int64_t spanMs, int columns) {
  ColumnWindow window;
  // Zero or negative columns and spans are taken as 1, so the divisions below never divide by
  // zero.
  const std::int64_t pixels = std::max(columns, 1);
  spanMs = std::max<std::int64_t>(spanMs, 1);
  window.columnMs = std::max<std::int64_t>(1, (spanMs + pixels - 1) / pixels);
  // Whole milliseconds a column: as many columns as cover the span, so that the window is no
  // wider than the span and one column.
  window.columns = static_cast<int>((spanMs + window.columnMs - 1) / window.columnMs);
  // The column holding `endMs` is the last one.
  const std::int64_t columnOfEnd =
      endMs >= 0 ? endMs / window.columnMs : -((-endMs + window.columnMs - 1) / window.columnMs);
  window.fromMs = (columnOfEnd + 1 - window.columns) * window.columnMs;
  return window;
}

// What one column gathers.
struct History::Column {
  std::array<ColumnRange, kTraceCount> ranges{};
  std::uint8_t errorCode = 0;
  bool gap = false;

  // A count of 0 is ignored, so a block that had no value for a trace does not widen the range
  // with its unset extremes; the first taken range sets both ends.
  void Take(std::size_t trace, float min, float max, std::uint32_t count) {
    if (count == 0) return;
    ColumnRange& range = ranges[trace];
    if (range.count == 0) {
      range.min = min;
      range.max = max;
    } else {
      range.min = std::min(range.min, min);
      range.max = std::max(range.max, max);
    }
    range.count += count;
  }
};

// Rounding to whole blocks lets the block ring line up with the report ring: 100 becomes 128, four
// blocks.
History::History(std::size_t capacity, std::size_t reserve) {
  if (capacity == 0) throw std::invalid_argument("history capacity 0");
  capacity_ =
      std::min(kUnboundedHistory, (capacity + kBlockReports - 1) / kBlockReports * kBlockReports);
  reserve = std::min(reserve, capacity_);
  times_.reserve(reserve);
  reports_.reserve(reserve);
  blocks_.reserve((reserve + kBlockReports - 1) / kBlockReports);
}

std::int64_t History::Add(std::int64_t timeMs, const TDriverStatus& status,
                          const TDriverLimits& limits) {
  // The times stay ascending, which IndexAtOrAfter's binary search needs.
  if (size_ > 0) timeMs = std::max(timeMs, times_[Slot(size_ - 1)]);
  const std::uint64_t number = added_;
  // While the ring grows, the slot equals the stored size and the report is appended; once full,
  // it overwrites the oldest.
  const auto slot = static_cast<std::size_t>(number % capacity_);
  if (slot == times_.size()) {
    times_.push_back(timeMs);
    reports_.push_back(Kept{status, 0});
  } else {
    times_[slot] = timeMs;
    reports_[slot].status = status;
  }
  reports_[slot].gapBefore = gapPending_ ? 1 : 0;

  // An entry is added only when the full scales differ from the last entry's, and holds from this
  // report's number on.
  if (limits_.empty() || !(limits_.back().second == limits)) limits_.emplace_back(number, limits);
  ++added_;
  size_ = std::min(size_ + 1, capacity_);
  // The full scales of reports gone are dropped (the first entry stays in force from the oldest).
  const std::uint64_t oldest = added_ - size_;
  while (limits_.size() >= 2 && limits_[1].first <= oldest) limits_.erase(limits_.begin());

  // Block slots form their own ring of capacity_ / kBlockReports entries; the first report of a
  // block resets its slot, dropping the extremes of the block that was there.
  const auto blockSlot =
      static_cast<std::size_t>((number / kBlockReports) % (capacity_ / kBlockReports));
  if (number % kBlockReports == 0) {
    Block fresh{};
    if (blockSlot == blocks_.size())
      blocks_.push_back(fresh);
    else
      blocks_[blockSlot] = fresh;
  }
  Block& block = blocks_[blockSlot];
  const TraceValues values = ValuesOf(status, limits);
  for (std::size_t t = 0; t < kTraceCount; ++t) {
    const float value = values[t];
    if (std::isnan(value)) continue;
    if (block.count[t] == 0) {
      block.min[t] = block.max[t] = value;
    } else {
      block.min[t] = std::min(block.min[t], value);
      block.max[t] = std::max(block.max[t], value);
    }
    ++block.count[t];
  }
  // The block keeps the highest error code of its reports, as Decimate's columns show.
  block.errorCode = std::max(block.errorCode, status.errorCode);
  if (gapPending_) block.gap = 1;
  gapPending_ = false;
  return timeMs;
}

// The vectors keep the memory they reserved; the capacity stays.
void History::Clear() {
  added_ = 0;
  size_ = 0;
  gapPending_ = false;
  times_.clear();
  reports_.clear();
  blocks_.clear();
  limits_.clear();
}

// Walking numbers upward moves the hint forward a step at a time; a hint past the end, or one
// whose entry starts after `number`, restarts from 0. Add always leaves at least one entry while
// reports are kept.
const TDriverLimits& History::LimitsOf(std::uint64_t number, std::size_t& hint) const {
  if (hint >= limits_.size() || limits_[hint].first > number) hint = 0;
  while (hint + 1 < limits_.size() && limits_[hint + 1].first <= number) ++hint;
  return limits_[hint].second;
}

// Each call starts its limits search from the first entry.
Sample History::At(std::size_t index) const {
  if (index >= size_) throw std::out_of_range("history index");
  const std::size_t slot = Slot(index);
  std::size_t hint = 0;
  Sample sample;
  sample.timeMs = times_[slot];
  sample.status = reports_[slot].status;
  sample.limits = LimitsOf(added_ - size_ + index, hint);
  sample.values = ValuesOf(sample.status, sample.limits);
  sample.errorCode = sample.status.errorCode;
  sample.gapBefore = reports_[slot].gapBefore != 0;
  return sample;
}

// Binary search over the ring's logical indices, relying on the ascending times Add keeps.
std::size_t History::IndexAtOrAfter(std::int64_t timeMs) const {
  std::size_t low = 0;
  std::size_t high = size_;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (times_[Slot(mid)] < timeMs)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// A tie goes to the earlier report: with reports at 100 and 140, time 120 gives index 1, and 20 <=
// 20 steps back to 100.
std::optional<Sample> History::Nearest(std::int64_t timeMs) const {
  if (size_ == 0) return std::nullopt;
  std::size_t index = IndexAtOrAfter(timeMs);
  if (index == size_ ||
      (index > 0 && timeMs - times_[Slot(index - 1)] <= times_[Slot(index)] - timeMs))
    --index;
  return At(index);
}

Decimated History::Decimate(const ColumnWindow& window) const {
  Decimated out;
  Decimate(window, out);
  return out;
}

// A single report counts as a range of one value.
void History::AddRaw(std::uint64_t number, std::size_t& limitsHint, Column& column) const {
  const Kept& kept = reports_[static_cast<std::size_t>(number % capacity_)];
  const TraceValues values = ValuesOf(kept.status, LimitsOf(number, limitsHint));
  for (std::size_t t = 0; t < kTraceCount; ++t)
    if (!std::isnan(values[t])) column.Take(t, values[t], values[t], 1);
  column.errorCode = std::max(column.errorCode, kept.status.errorCode);
  column.gap = column.gap || kept.gapBefore != 0;
}

void History::Decimate(const ColumnWindow& window, Decimated& out) const {
  const auto columns = static_cast<std::size_t>(std::max(window.columns, 0));
  out.fromMs = window.fromMs;
  out.columnMs = std::max<std::int64_t>(window.columnMs, 1);
  out.columns = static_cast<int>(columns);
  for (auto& trace : out.traces) trace.assign(columns, ColumnRange{});
  out.errorCodes.assign(columns, 0);
  out.gapBefore.assign(columns, false);
  // All columns are already empty, which is also the result when no report falls into the window.
  if (columns == 0 || size_ == 0) return;
  const std::uint64_t oldest = added_ - size_;
  const std::size_t blockSlots = capacity_ / kBlockReports;
  std::size_t limitsHint = 0;
  std::size_t end = IndexAtOrAfter(window.fromMs);
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t begin = end;
    // Once the reports run out, the remaining columns stay empty.
    if (begin == size_) break;
    const std::int64_t columnEnd = window.fromMs + out.columnMs * static_cast<std::int64_t>(c + 1);
    // The column's reports end where the next column's begin: searched from here on.
    if (times_[Slot(begin)] >= columnEnd) continue;
    // The report at `begin` already lies in the column, so the search for the first one past it
    // starts after it.
    std::size_t low = begin + 1;
    std::size_t high = size_;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (times_[Slot(mid)] < columnEnd)
        low = mid + 1;
      else
        high = mid;
    }
    end = low;
    Column column;
    const std::uint64_t last = oldest + end;
    for (std::uint64_t n = oldest + begin; n < last;) {
      // A whole block inside the column counts by its extremes; the reports around it one by one.
      if (n % kBlockReports == 0 && n + kBlockReports <= last) {
        const Block& block = blocks_[static_cast<std::size_t>((n / kBlockReports) % blockSlots)];
        for (std::size_t t = 0; t < kTraceCount; ++t)
          column.Take(t, block.min[t], block.max[t], block.count[t]);
        column.errorCode = std::max(column.errorCode, block.errorCode);
        column.gap = column.gap || block.gap != 0;
        n += kBlockReports;
      } else {
        // The shared limitsHint only moves forward, since the numbers rise from column to column.
        AddRaw(n++, limitsHint, column);
      }
    }
    for (std::size_t t = 0; t < kTraceCount; ++t) out.traces[t][c] = column.ranges[t];
    out.errorCodes[c] = column.errorCode;
    out.gapBefore[c] = column.gap;
  }
}

}  // namespace vmd::trends
