// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line above the plot that says what recording is shown: its file, the driver as it
// identified itself, the time it covers, its reports and gaps, and what could not be read.

#include <QString>

#include <cstdint>

#include "trends/recording_file.h"

namespace vmd::trends {

// The gaps among a recording's reports, counted as far as it was read (a recording followed as it
// grows is counted on from where the last count stopped).
struct GapCount {
  std::size_t counted = 0;  // reports looked at
  std::uint64_t gaps = 0;
  std::int64_t longestMs = 0;

  void CountOn(const History& reports);
};

// "shift.csv · Connected to VMD220 ver.: 1.01   SIM, hardware 1.00 · 2026-12-12 13:00:00 to
// 21:00:00 (8 h) · 720000 reports · 2 gaps (the longest 12 s)" and the file's notes.
QString RecordingInfoText(const RecordingFile& file, const GapCount& gaps, bool following);

}  // namespace vmd::trends
