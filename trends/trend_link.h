// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link to the driver as Trends shows it: a driver session (link/driver_session.h) that asks
// for the status every 40 ms as the monitor's window does, followed as the indicator's three
// states, the connection text and the driver's records, with a word to the owner on each change,
// identification and status report. Main thread; needs a running Qt event loop (no widgets).

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "link/driver_session.h"
#include "link/hid/hid_controller.h"
#include "link/report_exchange.h"

namespace vmd::trends {

enum class LinkState { NoConnection, Disconnected, Connected };

class TrendLink {
 public:
  struct Handlers {
    // The indicator's state, at each change.
    std::function<void(LinkState)> state;
    // The driver identified itself: Records().info and .limits are fresh.
    std::function<void()> identified;
    // A status report: Records().status is fresh.
    std::function<void()> status;
    // A driver that may not be opened, once per path and run.
    std::function<void(const std::string& path)> refused;
    // The attached driver stopped answering (no reply for kSilenceMs, to its identification or
    // its status requests), or answers again.
    std::function<void(bool answering)> answering;
  };

  // How long an attached driver may leave the link without a reply before it counts as not
  // answering: vmd220ctl's default time-out, 25 of the 40 ms status requests.
  static constexpr int kSilenceMs = 1000;

  // Without a controller (no HID support) the link stays at "No connection".
  TrendLink(std::unique_ptr<HidController> controller, Handlers handlers);
  ~TrendLink();
  TrendLink(const TrendLink&) = delete;
  TrendLink& operator=(const TrendLink&) = delete;

  LinkState State() const { return state_; }
  bool Identified() const { return session_ && session_->Identified(); }
  // False while the attached driver has not answered for kSilenceMs: the window then says so
  // rather than "Connected" alone. True when no driver is attached.
  bool Answering() const { return !session_ || session_->Answering(); }
  // The indicator's text: "Connected to VMD220 ver.: 1.01   SIM" once identified (8-bit text).
  const std::string& ConnectionText() const { return connectionText_; }
  const DriverRecords& Records() const { return records_; }
  // The system's name of the driver attached; empty when none.
  std::string DriverPath() const { return session_ ? session_->Path() : std::string(); }

 private:
  void OnEvent(const LinkEvent& event);
  void SetState(LinkState state, const char* text);
  void TellState();

  Handlers handlers_;
  std::unique_ptr<HidController> controller_;
  std::unique_ptr<DriverSession> session_;  // after the controller: it goes first
  DriverRecords records_;
  LinkState state_ = LinkState::NoConnection;
  std::optional<LinkState> told_;
  bool silent_ = false;  // the attached driver was told not to answer
  QObject context_;      // for the first state, told once the event loop runs
  std::string connectionText_ = "No connection";
  std::set<std::string> refusedReported_;
};

}  // namespace vmd::trends
