// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/event_marks.h"

#include <algorithm>

namespace vmd::trends {

EventMark MarkOf(EventKind kind) {
  switch (kind) {
    case EventKind::Error:
    case EventKind::ErrorCleared:
      return kErrorMark;
    case EventKind::State:
      return kStateMark;
    case EventKind::Link:
    case EventKind::Identification:
      return kLinkMark;
    case EventKind::Switch:
    case EventKind::Input:
    case EventKind::Output:
      return kSignalMark;
  }
  return kSignalMark;
}

void MarkEvents(const EventLog& log, const ColumnWindow& window, std::vector<std::uint8_t>& marks) {
  const auto columns = static_cast<std::size_t>(std::max(window.columns, 0));
  marks.assign(columns, 0);
  const std::int64_t columnMs = std::max<std::int64_t>(window.columnMs, 1);
  const std::int64_t endMs = window.fromMs + columnMs * static_cast<std::int64_t>(columns);
  for (std::size_t k = 0; k < kEventKinds; ++k) {
    const auto kind = static_cast<EventKind>(k);
    // An error's end is no mark of its own: the error's columns show how long it lasted.
    if (kind == EventKind::ErrorCleared) continue;
    const EventMark mark = MarkOf(kind);
    const std::deque<std::int64_t>& times = log.TimesOf(kind);
    // From each column marked straight to the next column: over hours a column holds hundreds
    // of events of a kind, and one marks it.
    auto time = std::lower_bound(times.begin(), times.end(), window.fromMs);
    while (time != times.end() && *time < endMs) {
      const std::int64_t column = (*time - window.fromMs) / columnMs;
      marks[static_cast<std::size_t>(column)] |= mark;
      time = std::lower_bound(time, times.end(), window.fromMs + (column + 1) * columnMs);
    }
  }
}

}  // namespace vmd::trends
