// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/recording_import.h"

#include <algorithm>

namespace vmd::trends {
namespace {

// A recording keeps all its events: a busy shift of eight hours makes a few hundred thousand.
constexpr std::size_t kRecordingEventCapacity = 4'000'000;

}  // namespace

// Division truncates, and zero parts are left out. For example, 850 gives "850 ms", 59,999 gives
// "59 s", 90,500 gives "1 min 30 s" and 3,600,000 gives "1 h". Seconds are dropped from an hour
// on.
std::string DurationText(std::int64_t ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  const std::int64_t seconds = ms / 1000;
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::int64_t minutes = seconds / 60;
  // Appended piece by piece: GCC 12 warns (wrongly) of overlapping copies in "a" + std::string.
  std::string text;
  const auto part = [&text](std::int64_t number, const char* unit) {
    if (!text.empty()) text += ' ';
    text += std::to_string(number);
    text += unit;
  };
  if (minutes < 60) {
    part(minutes, " min");
    if (seconds % 60 != 0) part(seconds % 60, " s");
    return text;
  }
  part(minutes / 60, " h");
  if (minutes % 60 != 0) part(minutes % 60, " min");
  return text;
}

// Only the first call makes the store; later calls with another time change nothing.
void RecordingImport::EnsureStore(std::int64_t unixMs) {
  if (!store_)
    store_ =
        std::make_unique<ReportStore>(unixMs, kUnboundedHistory, kRecordingEventCapacity, reserve_);
}

// The first timed row gets time 0. A row at 4000 after one at 5000 is counted in timesBack_ and
// drawn at 5000. A pending identification takes effect at the next timed row, whether that row is
// a report or a link row.
std::int64_t RecordingImport::Timed(std::int64_t unixMs) {
  EnsureStore(unixMs);
  if (lastUnixMs_ && unixMs < *lastUnixMs_) {
    ++timesBack_;
    unixMs = *lastUnixMs_;
  }
  lastUnixMs_ = unixMs;
  const std::int64_t timeMs = unixMs - store_->StartUnixMs();
  if (pendingIdentity_) {
    store_->Identify(timeMs, *pendingIdentity_);
    pendingIdentity_.reset();
  }
  return timeMs;
}

void RecordingImport::Identification(const records::InfoTexts& texts, const TDriverLimits& limits) {
  pendingIdentity_ = Identity{texts, limits};
}

void RecordingImport::Status(std::int64_t unixMs, const TDriverStatus& status) {
  const std::int64_t timeMs = Timed(unixMs);
  // No gap is tested on the first report or after a link row or a new header. The limit is max(10
  // s, 20 × the last normal interval), so reports 40 ms apart allow 10 s and reports 1 s apart
  // allow 20 s. A gap does not update lastIntervalMs_.
  if (lastReportMs_ && !linkSinceReport_) {
    const std::int64_t interval = timeMs - *lastReportMs_;
    if (interval > std::max(kSilenceMs, kSilenceIntervals * lastIntervalMs_)) {
      ++silences_;
      store_->MarkGap();
      // The event sits at the last report before the silence.
      store_->Events().AddLink(*lastReportMs_, EventKind::Link,
                               "Link: no report in the recording for " + DurationText(interval));
    } else {
      lastIntervalMs_ = interval;
    }
  }
  linkSinceReport_ = false;
  lastReportMs_ = timeMs;
  store_->AddReport(timeMs, status);
}

void RecordingImport::Link(std::int64_t unixMs, records::LinkEvent event,
                           const std::string& detail) {
  const std::int64_t timeMs = Timed(unixMs);
  const bool lost = event == records::LinkEvent::Lost;
  store_->AddLinkRow(timeMs, event, detail);
  store_->Events().AddLink(timeMs, EventKind::Link,
                           std::string(lost ? "Link: lost (" : "Link: back (") + detail + ")");
  linkSinceReport_ = true;
}

void RecordingImport::NewHeader(std::uint64_t line) {
  ++newHeaders_;
  // A header met before any timed row is only counted.
  if (!store_) return;
  ++silences_;
  store_->MarkGap();
  store_->Events().AddLink(
      store_->LatestMs(), EventKind::Link,
      "Link: another recording follows (its header at line " + std::to_string(line) + ")");
  linkSinceReport_ = true;
}

}  // namespace vmd::trends
