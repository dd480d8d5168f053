// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/trend_link.h"

namespace vmd::trends {
namespace {

constexpr int kPollMilliseconds = 40;  // as the monitor's window

}  // namespace

TrendLink::TrendLink(std::unique_ptr<HidController> controller, Handlers handlers)
    : handlers_(std::move(handlers)), controller_(std::move(controller)) {
  pollTimer_.setTimerType(Qt::PreciseTimer);
  pollTimer_.setInterval(kPollMilliseconds);
  connect(&pollTimer_, &QTimer::timeout, this, [this] { exchange_.ReadDataTimerTimer(); });
  silence_.setSingleShot(true);
  silence_.setInterval(kSilenceMs);
  connect(&silence_, &QTimer::timeout, this, [this] { SilenceElapsed(); });
  if (controller_) discovery_ = std::make_unique<Discovery>(*controller_, exchange_, *this);
  ShowNoConnection();
}

TrendLink::~TrendLink() {
  // The discovery goes first, while the component it handles still exists.
  discovery_.reset();
}

std::string TrendLink::DriverPath() const {
  if (!exchange_.Connected() || exchange_.Device() == nullptr) return {};
  return exchange_.Device()->Path();
}

void TrendLink::SetState(LinkState state) {
  state_ = state;
  if (state != LinkState::Connected) {
    identified_ = identificationPending_ = false;
    silence_.stop();
    answering_ = true;  // nothing attached that could be silent
  }
  if (tellPending_) return;
  tellPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { TellState(); }, Qt::QueuedConnection);
}

void TrendLink::TellState() {
  tellPending_ = false;
  if (told_ == state_) return;
  told_ = state_;
  if (handlers_.state) handlers_.state(state_);
}

void TrendLink::ShowNoConnection() {
  connectionText_ = "No connection";
  pollTimer_.stop();
  SetState(LinkState::NoConnection);
}

void TrendLink::ShowDisconnected() {
  connectionText_ = "Disconnected";
  pollTimer_.stop();
  SetState(LinkState::Disconnected);
}

void TrendLink::ShowConnected() {
  connectionText_ = "Connected";
  SetState(LinkState::Connected);
  silence_.start();  // the identification is asked for next
}

void TrendLink::Replied() {
  if (state_ != LinkState::Connected) return;
  silence_.start();
  if (answering_) return;
  answering_ = true;
  if (handlers_.answering) handlers_.answering(true);
}

void TrendLink::SilenceElapsed() {
  if (state_ != LinkState::Connected || !answering_) return;
  answering_ = false;
  if (handlers_.answering) handlers_.answering(false);
}

void TrendLink::SetConnectionText(const std::string& text) {
  // Only the driver's identification sets the text. The exchange stores the limits after telling
  // the view, so the identification is told once the reply has been handled; the state it
  // follows first.
  TellState();
  Replied();
  connectionText_ = text;
  identified_ = true;
  identificationPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { TellIdentification(); }, Qt::QueuedConnection);
}

void TrendLink::TellIdentification() {
  if (!identificationPending_) return;
  identificationPending_ = false;
  if (handlers_.identified) handlers_.identified();
}

void TrendLink::SetHardwareVersionText(const std::string& /*text*/) {}

void TrendLink::EnablePolling() {
  if (!pollTimer_.isActive()) pollTimer_.start();
}

void TrendLink::ShowDeviceList(const std::vector<std::string>& /*names*/) {}

void TrendLink::ReportRefusedDriver(const std::string& path) {
  if (!refusedReported_.insert(path).second) return;
  if (handlers_.refused) handlers_.refused(path);
}

void TrendLink::StatusReceived() {
  TellIdentification();
  Replied();
  if (handlers_.status) handlers_.status();
}

}  // namespace vmd::trends
