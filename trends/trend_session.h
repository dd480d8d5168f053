// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the trends program without its window: the link to the driver, and what every
// report and link change goes into: the store (reports, events, identifications and link rows, as
// a recording of the run would hold them) and the recording. Main thread; needs a running Qt
// event loop (no widgets).

#include <QElapsedTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/hid/hid_controller.h"
#include "trends/recording.h"
#include "trends/report_store.h"
#include "trends/trend_link.h"

namespace vmd::trends {

class TrendSession {
 public:
  explicit TrendSession(std::unique_ptr<HidController> controller,
                        std::size_t historyCapacity = kDefaultHistoryCapacity,
                        std::size_t eventCapacity = kDefaultEventCapacity);

  const TrendLink& Link() const { return *link_; }
  const ReportStore& Store() const { return store_; }
  ReportStore& Store() { return store_; }
  const History& Values() const { return store_.Reports(); }
  EventLog& Events() { return store_.Events(); }
  const EventLog& Events() const { return store_.Events(); }
  const Recording& Record() const { return recording_; }

  // Milliseconds since the session started (a steady clock), and the start in UTC.
  std::int64_t NowMs() const { return clock_.elapsed(); }
  std::int64_t StartUnixMs() const { return store_.StartUnixMs(); }
  std::string TimeText(std::int64_t sessionMs) const { return store_.TimeText(sessionMs); }

  std::uint64_t StatusReports() const { return statusReports_; }

  // Takes one status report as if the link had just read it at `timeMs` (the link's reports come
  // this way; also for replaying reports from elsewhere).
  void AddReport(std::int64_t timeMs, const TDriverStatus& status, const TDriverLimits& limits);

  // Starts recording to `path` (a recording running ends first); the reason when it cannot.
  std::optional<std::string> StartRecording(const std::string& path);
  void StopRecording() { recording_.Stop(); }

 private:
  void LinkStateChanged(LinkState state);
  void AnsweringChanged(bool answering);
  void Identified();
  void StatusReport();
  // A link row, into the store and the recording alike.
  void LinkRow(std::int64_t timeMs, records::LinkEvent event, const std::string& detail);

  QElapsedTimer clock_;
  ReportStore store_;
  Recording recording_;
  std::uint64_t statusReports_ = 0;
  bool wasIdentified_ = false;              // since the last loss of the link
  bool silentAfterIdentification_ = false;  // the identified driver stopped answering
  std::unique_ptr<TrendLink> link_;         // last: its handlers use the members above
};

}  // namespace vmd::trends
