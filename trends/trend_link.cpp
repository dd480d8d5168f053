// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/trend_link.h"

#include <utility>

#include "common/number_text.h"
#include "display/driver_texts.h"

namespace vmd::trends {
namespace {

constexpr int kPollMilliseconds = 40;  // as the monitor's window

}  // namespace

TrendLink::TrendLink(std::unique_ptr<HidController> controller, Handlers handlers)
    : handlers_(std::move(handlers)), controller_(std::move(controller)) {
  // "No connection" to begin with, told as any state once the event loop runs.
  QMetaObject::invokeMethod(
      &context_, [this] { TellState(); }, Qt::QueuedConnection);
  if (!controller_) return;
  DriverSession::Settings settings;
  settings.pollIntervalMs = kPollMilliseconds;
  settings.replyTimeoutMs = kSilenceMs;
  DriverSession::Handlers session;
  session.event = [this](const LinkEvent& event) { OnEvent(event); };
  session.identified = [this](const Identification& id) {
    records_.info = id.info;
    records_.limits = id.limits;
    connectionText_ = vmd::ConnectionText(id.info, DecimalSeparator());
    if (handlers_.identified) handlers_.identified();
  };
  session.status = [this](const TDriverStatus& status) {
    records_.status = status;
    if (handlers_.status) handlers_.status();
  };
  session_ = std::make_unique<DriverSession>(*controller_, settings, std::move(session));
}

TrendLink::~TrendLink() {
  // The session goes first, while the component it handles still exists.
  session_.reset();
}

void TrendLink::OnEvent(const LinkEvent& event) {
  switch (event.kind) {
    case LinkEvent::Kind::Found:
      silent_ = false;
      SetState(LinkState::Connected, "Connected");
      return;
    case LinkEvent::Kind::Lost: {
      silent_ = false;
      const LinkFault fault = event.problem.fault;
      if (fault == LinkFault::NoPermission && refusedReported_.insert(event.problem.path).second &&
          handlers_.refused)
        handlers_.refused(event.problem.path);
      // As the window shows it: a driver present that cannot be used, or no HID device at all,
      // is no connection; HID devices without a driver among them are disconnected.
      const bool driverPresent = fault == LinkFault::NoPermission ||
                                 fault == LinkFault::NotHandedOut ||
                                 fault == LinkFault::NoOutputReport;
      if (driverPresent || session_->Devices().empty())
        SetState(LinkState::NoConnection, "No connection");
      else
        SetState(LinkState::Disconnected, "Disconnected");
      return;
    }
    case LinkEvent::Kind::NoReply:
      silent_ = true;
      if (handlers_.answering) handlers_.answering(false);
      return;
    case LinkEvent::Kind::Back:
      // Back after a silence (a driver found again is told by its identification).
      if (!std::exchange(silent_, false)) return;
      if (handlers_.answering) handlers_.answering(true);
      return;
  }
}

void TrendLink::SetState(LinkState state, const char* text) {
  state_ = state;
  connectionText_ = text;
  TellState();
}

void TrendLink::TellState() {
  if (told_ == state_) return;
  told_ = state_;
  if (handlers_.state) handlers_.state(state_);
}

}  // namespace vmd::trends
