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
  const std::deque<Event>& events = log.Events();
  const std::int64_t columnMs = std::max<std::int64_t>(window.columnMs, 1);
  const std::int64_t endMs = window.fromMs + columnMs * static_cast<std::int64_t>(columns);
  auto event =
      std::lower_bound(events.begin(), events.end(), window.fromMs,
                       [](const Event& e, std::int64_t timeMs) { return e.timeMs < timeMs; });
  for (; event != events.end() && event->timeMs < endMs; ++event) {
    // An error's end is no mark of its own: the error's columns show how long it lasted.
    if (event->kind == EventKind::ErrorCleared) continue;
    const auto column = static_cast<std::size_t>((event->timeMs - window.fromMs) / columnMs);
    marks[column] |= MarkOf(event->kind);
  }
}

}  // namespace vmd::trends
