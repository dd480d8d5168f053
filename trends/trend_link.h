// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link to the driver, as the monitor's window runs it: the same discovery and report exchange
// over the HID component, the status polled every 40 ms once the driver has identified itself.
// Instead of drawing a panel it tells its owner of each link state, identification and status
// report. Main thread; needs a running Qt event loop (no widgets).

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "link/discovery.h"
#include "link/hid/hid_controller.h"
#include "link/link_view.h"
#include "link/report_exchange.h"

namespace vmd::trends {

enum class LinkState { NoConnection, Disconnected, Connected };

class TrendLink : public QObject, public LinkView {
 public:
  struct Handlers {
    // The indicator's state once a device change has settled (one call per change of state).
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
  ~TrendLink() override;

  LinkState State() const { return state_; }
  bool Identified() const { return identified_; }
  // False while the attached driver has not answered for kSilenceMs: the window then says so
  // rather than "Connected" alone. True when no driver is attached.
  bool Answering() const { return answering_; }
  // The indicator's text: "Connected to VMD220 ver.: 1.01   SIM" once identified (8-bit text).
  const std::string& ConnectionText() const { return connectionText_; }
  const DriverRecords& Records() const { return exchange_.Records(); }
  // The system's name of the driver attached; empty when none.
  std::string DriverPath() const;
  bool Polling() const { return pollTimer_.isActive(); }

  // LinkView.
  void ShowNoConnection() override;
  void ShowDisconnected() override;
  void ShowConnected() override;
  void SetConnectionText(const std::string& text) override;
  void SetHardwareVersionText(const std::string& text) override;
  void EnablePolling() override;
  void ShowDeviceList(const std::vector<std::string>& names) override;
  void ReportRefusedDriver(const std::string& path) override;
  void StatusReceived() override;
  // Every report is a sample of the plot and a row of the recording, a repeat too.
  bool NeedsEveryStatusReply() const override { return true; }

 private:
  // Discovery goes through passing states while it looks at each device; the state is told once
  // the device change has been handled.
  void SetState(LinkState state);
  void TellState();
  void TellIdentification();
  // A reply came: the driver answers (again), and the silence is timed afresh.
  void Replied();
  void SilenceElapsed();

  Handlers handlers_;
  ReportExchange exchange_{*this};
  std::unique_ptr<HidController> controller_;
  std::unique_ptr<Discovery> discovery_;
  QTimer pollTimer_;
  QTimer silence_;  // single shot: runs from the attach and from each reply
  LinkState state_ = LinkState::NoConnection;
  std::optional<LinkState> told_;
  bool tellPending_ = false;
  bool identified_ = false;
  bool identificationPending_ = false;
  bool answering_ = true;
  std::string connectionText_ = "No connection";
  std::set<std::string> refusedReported_;
};

}  // namespace vmd::trends
