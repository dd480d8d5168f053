// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/report_store.h"

#include <algorithm>

namespace vmd::trends {

ReportStore::ReportStore(std::int64_t startUnixMs, std::size_t historyCapacity,
                         std::size_t eventCapacity, std::size_t reserveReports)
    : startUnixMs_(startUnixMs),
      history_(historyCapacity, reserveReports),
      events_(eventCapacity) {}

// With a latest time of 500, a time of 300 becomes 500.
std::int64_t ReportStore::InOrder(std::int64_t timeMs) {
  latestMs_ = latestMs_ ? std::max(*latestMs_, timeMs) : timeMs;
  return *latestMs_;
}

void ReportStore::Identify(std::int64_t timeMs, const Identity& identity) {
  timeMs = InOrder(timeMs);
  identities_.push_back(identity);
  // The identification is in force from the report number history_.Added() gives now, that is, the
  // next report.
  identityFrom_.emplace_back(history_.Added(), identities_.size() - 1);
  const records::InfoTexts& texts = identity.texts;
  if (!texts.connectionText.empty())
    events_.AddLink(timeMs, EventKind::Identification,
                    texts.connectionText + ", hardware " + texts.hardwareVersion);
}

void ReportStore::AddReport(std::int64_t timeMs, const TDriverStatus& status) {
  const Identity* identity = LatestIdentity();
  // The event log gets the time that history_.Add gives back.
  timeMs = history_.Add(InOrder(timeMs), status, identity ? identity->limits : TDriverLimits{});
  events_.AddStatus(timeMs, status);
}

void ReportStore::AddLinkRow(std::int64_t timeMs, records::LinkEvent event, std::string detail) {
  linkRows_.push_back(LinkRow{InOrder(timeMs), event, std::move(detail), history_.Added()});
  // A lost link breaks the plot at the next report, the one numbered nextReport.
  if (event == records::LinkEvent::Lost) MarkGap();
}

void ReportStore::MarkGap() {
  history_.MarkGap();
  events_.Gap();
}

const Identity* ReportStore::IdentityOf(std::uint64_t number) const {
  // upper_bound finds the first entry starting after `number`, and the entry before it is in
  // force. With (0,0) and (10,1), report 9 maps to index 0 and report 10 to index 1. Entries must
  // be in ascending order of report number, as upper_bound needs.
  const auto after =
      std::upper_bound(identityFrom_.begin(), identityFrom_.end(), number,
                       [](std::uint64_t n, const std::pair<std::uint64_t, std::size_t>& from) {
                         return n < from.first;
                       });
  if (after == identityFrom_.begin()) return nullptr;
  return &identities_[std::prev(after)->second];
}

const Identity* ReportStore::LatestIdentity() const {
  // The identification met most recently, whether or not any report has come since.
  return identities_.empty() ? nullptr : &identities_.back();
}

}  // namespace vmd::trends
