// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/trend_session.h"

#include <QDateTime>

#include <algorithm>

#include "common/number_text.h"
#include "common/permission_hint.h"
#include "records/text_escape.h"

namespace vmd::trends {
namespace {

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
    : startUnixMs_(QDateTime::currentMSecsSinceEpoch()),
      history_(historyCapacity),
      events_(eventCapacity) {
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
    events_.AddLink(NowMs(), EventKind::Link, std::move(message));
  };
  link_ = std::make_unique<TrendLink>(std::move(controller), std::move(handlers));
}

void TrendSession::LinkStateChanged(LinkState state) {
  const std::int64_t now = NowMs();
  events_.AddLink(now, EventKind::Link, "Link: " + StateText(state));
  if (state == LinkState::Connected) return;
  history_.MarkGap();
  events_.Gap();
  if (wasIdentified_) recording_.Link(records::LinkEvent::Lost, TimeText(now), StateText(state));
  wasIdentified_ = false;
  silentAfterIdentification_ = false;
}

void TrendSession::AnsweringChanged(bool answering) {
  const std::int64_t now = NowMs();
  if (!answering) {
    const std::string why =
        "no reply from the driver for " + std::to_string(TrendLink::kSilenceMs) + " ms";
    events_.AddLink(now, EventKind::Link, "Link: the driver does not answer (" + why + ")");
    history_.MarkGap();
    events_.Gap();
    // Its loss is recorded once: a device change that follows adds no second one.
    if (wasIdentified_) recording_.Link(records::LinkEvent::Lost, TimeText(now), why);
    silentAfterIdentification_ = wasIdentified_;
    wasIdentified_ = false;
    return;
  }
  events_.AddLink(now, EventKind::Link, "Link: the driver answers again");
  if (silentAfterIdentification_) {
    recording_.Link(records::LinkEvent::Back, TimeText(now), link_->DriverPath());
    wasIdentified_ = true;
  }
  silentAfterIdentification_ = false;
}

void TrendSession::Identified() {
  const std::int64_t now = NowMs();
  const DriverRecords& records = link_->Records();
  const std::string path = link_->DriverPath();
  events_.AddLink(now, EventKind::Identification,
                  records::Utf8FromWindows1252(link_->ConnectionText()) + ", hardware " +
                      FixedPointText(records.info.hardwareVersion, 2, "."));
  // A driver that comes back between two looks at the link: its reports start afresh too.
  history_.MarkGap();
  events_.Gap();
  recording_.Link(records::LinkEvent::Back, TimeText(now), path);
  recording_.Identified(records.info, records.limits, path);
  wasIdentified_ = true;
}

void TrendSession::StatusReport() {
  const DriverRecords& records = link_->Records();
  AddReport(NowMs(), records.status, records.limits);
}

void TrendSession::AddReport(std::int64_t timeMs, const TDriverStatus& status,
                             const TDriverLimits& limits) {
  ++statusReports_;
  history_.Add(timeMs, ValuesOf(status, limits), status.errorCode);
  events_.AddStatus(timeMs, status);
  if (recording_.Active()) recording_.Status(status, limits, TimeText(timeMs));
}

std::optional<std::string> TrendSession::StartRecording(const std::string& path) {
  return recording_.Start(path);
}

}  // namespace vmd::trends
