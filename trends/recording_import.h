// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording's rows, as the reader hands them over, into a store as the live session would have
// filled it: times since the first timed row, each identification in force from the next report,
// link rows as gaps, and the events every report makes. A silence of the reports that no link row
// explains (a run appended to the file later, the program stopped for a while) is a gap too.

#include <cstdint>
#include <memory>
#include <optional>

#include "records/recording_reader.h"
#include "trends/report_store.h"

namespace vmd::trends {

class RecordingImport : public records::RecordingSink {
 public:
  // Reports longer apart than this, and than kSilenceIntervals of the usual interval, are apart
  // by a gap.
  static constexpr std::int64_t kSilenceMs = 10'000;
  static constexpr std::int64_t kSilenceIntervals = 20;

  // `reserveReports`: room for so many reports at once (an estimate from the file's size).
  explicit RecordingImport(std::size_t reserveReports = 0) : reserve_(reserveReports) {}

  // Null until the first row with a time came.
  const ReportStore* Store() const { return store_.get(); }
  ReportStore* Store() { return store_.get(); }
  // A store without reports yet, starting at `unixMs`, when no row had a time.
  void EnsureStore(std::int64_t unixMs);

  // Rows whose time lies before the row's before them (a clock set back): drawn at that time.
  std::uint64_t TimesBack() const { return timesBack_; }
  // Gaps found from a silence of the reports, and from a header that comes again.
  std::uint64_t Silences() const { return silences_; }
  std::uint64_t NewHeaders() const { return newHeaders_; }

  void Identification(const records::InfoTexts& texts, const TDriverLimits& limits) override;
  void Status(std::int64_t unixMs, const TDriverStatus& status) override;
  void Link(std::int64_t unixMs, records::LinkEvent event, const std::string& detail) override;
  void NewHeader(std::uint64_t line) override;

 private:
  // The store (made at the first time), and the row's time since the start, the clock kept from
  // going back.
  std::int64_t Timed(std::int64_t unixMs);

  std::size_t reserve_;
  std::unique_ptr<ReportStore> store_;
  std::optional<Identity> pendingIdentity_;  // to be in force from the next timed row
  std::optional<std::int64_t> lastUnixMs_;
  std::optional<std::int64_t> lastReportMs_;
  std::int64_t lastIntervalMs_ = 0;
  bool linkSinceReport_ = false;
  std::uint64_t timesBack_ = 0;
  std::uint64_t silences_ = 0;
  std::uint64_t newHeaders_ = 0;
};

// "1 h 12 min", "42 s", "850 ms": a duration as people read it.
std::string DurationText(std::int64_t ms);

}  // namespace vmd::trends
