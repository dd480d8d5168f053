// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything Trends shows of one run of a driver, live or read back from a recording: every
// report (History), the events they make (EventLog), the driver's identifications, and the link
// rows a recording holds (lost, back). Times are milliseconds since the run's start, which is
// StartUnixMs() in UTC; they come in order (a time before the latest one is taken as the latest).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/report_records.h"
#include "trends/event_log.h"
#include "trends/history.h"

namespace vmd::trends {

// A driver as it identified itself: its texts (UTF-8) and full scales.
struct Identity {
  records::InfoTexts texts;
  TDriverLimits limits{};
  friend bool operator==(const Identity&, const Identity&) = default;
};

// A row of kind "link" as a recording holds it, before the report numbered `nextReport`.
struct LinkRow {
  std::int64_t timeMs = 0;
  records::LinkEvent event = records::LinkEvent::Lost;
  std::string detail;
  std::uint64_t nextReport = 0;
};

class ReportStore {
 public:
  ReportStore(std::int64_t startUnixMs, std::size_t historyCapacity, std::size_t eventCapacity,
              std::size_t reserveReports = 0);

  std::int64_t StartUnixMs() const { return startUnixMs_; }
  std::string TimeText(std::int64_t timeMs) const { return IsoTime(startUnixMs_ + timeMs); }

  // The driver identified itself: the reports after it carry its full scales; an event says so
  // ("Connected to VMD220 ver.: 1.01   SIM, hardware 1.00").
  void Identify(std::int64_t timeMs, const Identity& identity);
  void AddReport(std::int64_t timeMs, const TDriverStatus& status);
  // A link row: "lost" also breaks the plot and the comparison of reports there.
  void AddLinkRow(std::int64_t timeMs, records::LinkEvent event, std::string detail);
  // The next report follows a gap that no link row marks (the link seen lost before the driver
  // identified itself, a recording's long silence).
  void MarkGap();

  const History& Reports() const { return history_; }
  const EventLog& Events() const { return events_; }
  EventLog& Events() { return events_; }
  // The identification in force for the report numbered `number` (History::Added() counts), or
  // null before the first one.
  const Identity* IdentityOf(std::uint64_t number) const;
  const Identity* LatestIdentity() const;
  const std::vector<Identity>& Identities() const { return identities_; }
  const std::vector<LinkRow>& LinkRows() const { return linkRows_; }
  // The time of the latest report, identification or link row, since the start; 0 before any.
  std::int64_t LatestMs() const { return latestMs_.value_or(0); }

 private:
  std::int64_t startUnixMs_;
  History history_;
  EventLog events_;
  std::vector<Identity> identities_;
  // From the report of each number on, the index into identities_.
  std::vector<std::pair<std::uint64_t, std::size_t>> identityFrom_;
  std::vector<LinkRow> linkRows_;
  // Times come in order: one before the latest takes the latest.
  std::int64_t InOrder(std::int64_t timeMs);
  std::optional<std::int64_t> latestMs_;
};

}  // namespace vmd::trends
