// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reports of a stretch of time as a recording: the CSV rows that Record… writes (an info row
// where a driver's identification comes into force, the link rows, a status row per report), so
// that what the plot shows can be taken elsewhere and opened again.

#include <cstdint>
#include <ostream>

#include "trends/report_store.h"
#include "trends/view_range.h"

namespace vmd::trends {

// Writes the header and the rows of `store` from `range.fromMs` to `range.toMs`, both included;
// returns the status rows written.
std::uint64_t WriteRecordingCsv(const ReportStore& store, const TimeRange& range,
                                std::ostream& out);

}  // namespace vmd::trends
