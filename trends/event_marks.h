// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the events happened, for the plot's strip of marks: per pixel column, which kinds of
// event fell into it.

#include <cstdint>
#include <vector>

#include "trends/event_log.h"
#include "trends/history.h"

namespace vmd::trends {

enum EventMark : std::uint8_t {
  kErrorMark = 1,   // an error began
  kStateMark = 2,   // the driver state changed
  kLinkMark = 4,    // the link was lost, came back, or the driver identified itself
  kSignalMark = 8,  // a switch, input or output changed
};

EventMark MarkOf(EventKind kind);

// Per column of `window`, the marks of the events in it (0: none). Events are in time order.
void MarkEvents(const EventLog& log, const ColumnWindow& window, std::vector<std::uint8_t>& marks);

}  // namespace vmd::trends
