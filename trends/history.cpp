// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/history.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vmd::trends {

ColumnWindow AlignedWindow(std::int64_t endMs, std::int64_t spanMs, int columns) {
  ColumnWindow window;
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

History::History(std::size_t capacity) : capacity_(capacity) {
  if (capacity_ == 0) throw std::invalid_argument("history capacity 0");
  times_.resize(capacity_);
  for (auto& trace : values_) trace.resize(capacity_);
  errorCodes_.resize(capacity_);
  gaps_.resize(capacity_);
}

void History::Add(std::int64_t timeMs, const TraceValues& values, std::uint8_t errorCode) {
  if (size_ > 0) timeMs = std::max(timeMs, times_[Slot(size_ - 1)]);
  std::size_t slot;
  if (size_ < capacity_) {
    slot = Slot(size_);
    ++size_;
  } else {
    slot = head_;
    head_ = (head_ + 1) % capacity_;
  }
  times_[slot] = timeMs;
  for (std::size_t t = 0; t < kTraceCount; ++t) values_[t][slot] = values[t];
  errorCodes_[slot] = errorCode;
  gaps_[slot] = gapPending_ ? 1 : 0;
  gapPending_ = false;
}

void History::Clear() {
  head_ = 0;
  size_ = 0;
  gapPending_ = false;
}

Sample History::At(std::size_t index) const {
  if (index >= size_) throw std::out_of_range("history index");
  const std::size_t slot = Slot(index);
  Sample sample;
  sample.timeMs = times_[slot];
  for (std::size_t t = 0; t < kTraceCount; ++t) sample.values[t] = values_[t][slot];
  sample.errorCode = errorCodes_[slot];
  return sample;
}

std::size_t History::FirstAtOrAfter(std::int64_t timeMs) const {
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

std::optional<Sample> History::Nearest(std::int64_t timeMs) const {
  if (size_ == 0) return std::nullopt;
  std::size_t index = FirstAtOrAfter(timeMs);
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

void History::Decimate(const ColumnWindow& window, Decimated& out) const {
  const auto columns = static_cast<std::size_t>(std::max(window.columns, 0));
  out.fromMs = window.fromMs;
  out.columnMs = std::max<std::int64_t>(window.columnMs, 1);
  out.columns = static_cast<int>(columns);
  for (auto& trace : out.traces) trace.assign(columns, ColumnRange{});
  out.errorCodes.assign(columns, 0);
  out.gapBefore.assign(columns, false);
  if (columns == 0) return;
  const std::int64_t endMs = window.fromMs + out.columnMs * static_cast<std::int64_t>(columns);
  // One pass over the times finds where each column's reports begin (indices from the oldest);
  // then each trace is scanned column by column over its own contiguous values.
  std::vector<std::size_t>& bounds = bounds_;
  bounds.assign(columns + 1, 0);
  std::size_t i = FirstAtOrAfter(window.fromMs);
  for (std::size_t column = 0; column < columns; ++column) {
    bounds[column] = i;
    const std::int64_t columnEnd =
        window.fromMs + out.columnMs * static_cast<std::int64_t>(column + 1);
    for (; i < size_ && times_[Slot(i)] < std::min(columnEnd, endMs); ++i) {
      const std::size_t slot = Slot(i);
      out.errorCodes[column] = std::max(out.errorCodes[column], errorCodes_[slot]);
      if (gaps_[slot] != 0) out.gapBefore[column] = true;
    }
  }
  bounds[columns] = i;
  for (std::size_t t = 0; t < kTraceCount; ++t) {
    const float* values = values_[t].data();
    std::vector<ColumnRange>& ranges = out.traces[t];
    for (std::size_t column = 0; column < columns; ++column) {
      ColumnRange range;
      // The column's reports lie in at most two runs of slots: before and after the ring's end.
      const auto scan = [&](std::size_t first, std::size_t last) {
        for (std::size_t slot = first; slot < last; ++slot) {
          const float value = values[slot];
          if (std::isnan(value)) continue;
          if (range.count == 0) {
            range.min = range.max = value;
          } else {
            range.min = std::min(range.min, value);
            range.max = std::max(range.max, value);
          }
          ++range.count;
        }
      };
      const std::size_t begin = bounds[column];
      const std::size_t end = bounds[column + 1];
      if (begin == end) continue;
      const std::size_t firstSlot = Slot(begin);
      const std::size_t count = end - begin;
      if (firstSlot + count <= capacity_) {
        scan(firstSlot, firstSlot + count);
      } else {
        scan(firstSlot, capacity_);
        scan(0, firstSlot + count - capacity_);
      }
      ranges[column] = range;
    }
  }
}

}  // namespace vmd::trends
