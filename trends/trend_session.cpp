// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/trend_session.h"

#include <QDateTime>

#include <algorithm>

#include "common/number_text.h"
#include "common/permission_hint.h"
#include "records/text_escape.h"

namespace vmd::trends {
namespace {

// Feeds everything a TrendLink reports into one ReportStore and one Recording. Each link callback
// writes a line to the event log, and a loss or return of the driver also marks a gap in the store
// and may add a link row. The flags wasIdentified_ and silentAfterIdentification_ decide which
// losses and returns become rows, so a driver that falls silent and is then disconnected gives a
// single Lost row. Status reports, live or replayed through AddReport, first bring the store's
// latest identity's limits up to date, then go into the store and, while a recording runs, into
// the recording.
std::string StateText(LinkState state) {
  switch (state) {
    case LinkState::NoConnection:
      return "No connection";
    case LinkState::Disconnected:
      return "Disconnected";
    case LinkState::Connected:
      return "Connected";
  }
  return {};
}

}  // namespace

TrendSession::TrendSession(std::unique_ptr<HidController> controller, std::size_t historyCapacity,
                           std::size_t eventCapacity)
    : store_(QDateTime::currentMSecsSinceEpoch(), historyCapacity, eventCapacity, historyCapacity) {
  clock_.start();
  TrendLink::Handlers handlers;
  handlers.state = [this](LinkState state) { LinkStateChanged(state); };
  handlers.identified = [this] { Identified(); };
  handlers.status = [this] { StatusReport(); };
  handlers.answering = [this](bool answering) { AnsweringChanged(answering); };
  // The system's path, and the message around it, are UTF-8 already; one line in the list.
  handlers.refused = [this](const std::string& path) {
    std::string message = "Link: " + RefusedDriverMessage(path);
    std::replace(message.begin(), message.end(), '\n', ' ');
    Events().AddLink(NowMs(), EventKind::Link, std::move(message));
  };
  // The link is made last, once the handlers already hold `this`, so no callback can reach a
  // member that does not exist yet. Because link_ is declared last, it is also destroyed first.
  link_ = std::make_unique<TrendLink>(std::move(controller), std::move(handlers));
}

void TrendSession::LinkStateChanged(LinkState state) {
  const std::int64_t now = NowMs();
  Events().AddLink(now, EventKind::Link, "Link: " + StateText(state));
  // A connection by itself makes no gap and no row. The Back row comes from Identified().
  if (state == LinkState::Connected) return;
  store_.MarkGap();
  // A Lost row is added only if a driver was identified since the last loss. After a silence
  // wasIdentified_ is already false, so a disconnect that follows adds nothing.
  if (wasIdentified_) LinkRow(now, records::LinkEvent::Lost, StateText(state));
  wasIdentified_ = false;
  silentAfterIdentification_ = false;
}

void TrendSession::AnsweringChanged(bool answering) {
  const std::int64_t now = NowMs();
  if (!answering) {
    const std::string why =
        "no reply from the driver for " + std::to_string(TrendLink::kSilenceMs) + " ms";
    Events().AddLink(now, EventKind::Link, "Link: the driver does not answer (" + why + ")");
    store_.MarkGap();
    // Its loss is recorded once: a device change that follows adds no second one.
    if (wasIdentified_) LinkRow(now, records::LinkEvent::Lost, why);
    // Remembers whether the driver that went silent had been identified, so that its answering
    // again gives a Back row. For example: identified, then silent (Lost), then answers (Back),
    // then disconnected (Lost).
    silentAfterIdentification_ = wasIdentified_;
    wasIdentified_ = false;
    return;
  }
  Events().AddLink(now, EventKind::Link, "Link: the driver answers again");
  if (silentAfterIdentification_) {
    LinkRow(now, records::LinkEvent::Back, link_->DriverPath());
    wasIdentified_ = true;
  }
  // The flag is cleared in both branches, so only the first answer after a silence can restore the
  // identification.
  silentAfterIdentification_ = false;
}

void TrendSession::Identified() {
  const std::int64_t now = NowMs();
  const DriverRecords& records = link_->Records();
  const std::string path = link_->DriverPath();
  // A driver that comes back between two looks at the link: its reports start afresh too.
  store_.MarkGap();
  LinkRow(now, records::LinkEvent::Back, path);
  // The identity carries the driver's info texts and its full-scale limits. AddReport compares
  // later reports against these limits.
  store_.Identify(now, Identity{records::InfoTextsOf(records.info, path), records.limits});
  recording_.Identified(records.info, records.limits, path);
  wasIdentified_ = true;
}

void TrendSession::LinkRow(std::int64_t timeMs, records::LinkEvent event,
                           const std::string& detail) {
  // A link that comes back is a row only after its loss was one, as in the recording.
  const auto& rows = store_.LinkRows();
  const bool lost = !rows.empty() && rows.back().event == records::LinkEvent::Lost;
  // A Lost row always goes into the store, and a Back row only when the last stored row is Lost.
  // With no rows yet, a first identification adds nothing, and a second Back in a row is dropped.
  if (event == records::LinkEvent::Lost || lost) store_.AddLinkRow(timeMs, event, detail);
  // The recording is told of every link event, Back included, whatever the store kept.
  recording_.Link(event, TimeText(timeMs), detail);
}

void TrendSession::StatusReport() {
  const DriverRecords& records = link_->Records();
  AddReport(NowMs(), records.status, records.limits);
}

void TrendSession::AddReport(std::int64_t timeMs, const TDriverStatus& status,
                             const TDriverLimits& limits) {
  ++statusReports_;
  // Reports replayed from elsewhere may come with full scales of their own.
  const Identity* identity = store_.LatestIdentity();
  // A new identity is stored only when the limits differ, and it keeps the latest info texts. With
  // no identity yet, an empty Identity holding just these limits is stored, at the report's time.
  if (identity == nullptr || !(identity->limits == limits)) {
    Identity changed = identity ? *identity : Identity{};
    changed.limits = limits;
    store_.Identify(timeMs, changed);
  }
  store_.AddReport(timeMs, status);
  // Reports go into the store even when nothing is recording.
  if (recording_.Active()) recording_.Status(status, limits, TimeText(timeMs));
}

std::optional<std::string> TrendSession::StartRecording(const std::string& path) {
  return recording_.Start(path);
}

}  // namespace vmd::trends
