// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One driver, followed for as long as the session lasts: the session lists the HID devices at
// every device change, takes the driver chosen, has it identify itself, asks it for its status
// at a steady interval, tells when it has none to talk to or its driver stops answering, and
// looks for it again. It hands out records (link_records.h, the driver's own records); the
// programs that use it (vmd220ctl, vmd220-trends) make their texts. Main thread; needs a running
// Qt event loop (no widgets).
//
// Two ways to ask for the status:
// - every tick (as the monitor's window): a request every interval whatever came back; a driver
//   that sends no reply at all for the time-out is not answering (NoReply), and answers again
//   (Back) with its next reply; it stays attached meanwhile.
// - each reply awaited (as vmd220ctl): the next request only after the reply to the last one, an
//   interval after the last went out; a request left without a reply for the time-out is a
//   NoReply, after which the driver is taken and identified afresh.
// A driver that cannot be had, or is lost, is looked for again at every device change and every
// retry interval (a node's permissions may change without one).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/hid/hid_controller.h"
#include "link/link_records.h"
#include "protocol/driver_protocol.h"

namespace vmd {

// Which driver a session takes: the one at `path`, the `index`-th driver listed, the one with
// serial number `serial` (UTF-8), or else the last one listed (the one the monitor polls).
struct DriverChoice {
  std::optional<std::string> path;
  std::optional<int> index;
  std::optional<std::string> serial;
};

// The driver's identification, with the device it came from.
struct Identification {
  TDriverInfo info;
  TDriverLimits limits;
  std::string path;
};

class DriverSession : public QObject {
 public:
  struct Settings {
    DriverChoice choice;
    int pollIntervalMs = 40;
    int replyTimeoutMs = 1000;
    bool awaitEachReply = false;
    bool takeDriver = true;  // false: the devices are only listed
    bool pollStatus = true;  // false: identification only
    int retryMs = 500;       // how often a driver not had is looked for besides device changes
  };

  struct Handlers {
    // The devices present, after every device change.
    std::function<void(const std::vector<ListedDevice>&)> listed;
    // A change of the link; a Lost or NoReply only when it differs from the one before it.
    std::function<void(const LinkEvent&)> event;
    std::function<void(const Identification&)> identified;
    std::function<void(const TDriverStatus&)> status;
  };

  // Takes over the controller's device-change handler; the controller must outlive the session.
  DriverSession(HidController& controller, Settings settings, Handlers handlers);
  // Gives the driver back and removes the device-change handler.
  ~DriverSession() override;
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // Whether the HID component has listed the devices yet, and what it listed last.
  bool Listed() const { return listed_; }
  const std::vector<ListedDevice>& Devices() const { return devices_; }
  // The path of the driver attached; empty when none is.
  const std::string& Path() const { return path_; }
  bool Attached() const { return attached_ != nullptr; }
  bool Identified() const { return identified_; }
  // False while the attached driver is not answering (every-tick polling).
  bool Answering() const { return answering_; }
  // The problem last told, when the session has no answering driver.
  const std::optional<LinkProblem>& Problem() const { return problem_; }

 private:
  struct Entry {
    HidDevice* device;
    int index;  // in the component's list
    ListedDevice listed;
  };

  void OnDeviceChange();
  // Takes the chosen driver and asks it to identify itself; tells why not when it cannot.
  void Look();
  std::optional<LinkProblem> Choose(const Entry*& chosen) const;
  void Detach();
  void Lose(LinkProblem problem, int lookAgainMs);
  void Tell(LinkEvent event);

  void Send(std::uint8_t command);
  void Poll();
  void OnData(std::span<const std::uint8_t> data);
  void OnWriteFailed();
  void OnDeadline();
  LinkProblem NoReplyTo(std::uint8_t command) const;

  HidController& controller_;
  const Settings settings_;
  Handlers handlers_;

  bool listed_ = false;
  std::vector<Entry> entries_;
  std::vector<ListedDevice> devices_;

  HidDevice* attached_ = nullptr;
  std::string path_;
  std::size_t outputLength_ = 0;
  bool identified_ = false;
  bool answering_ = true;
  std::uint8_t awaiting_ = 0;     // the reply waited for (each reply awaited); 0 for none
  std::size_t shortReplies_ = 0;  // replies of that code too short to be read
  int writes_ = 0;                // requests handed to the device, for their outcomes
  bool writeFailed_ = false;      // a request could not be written; waiting to hear of an unplug
  std::optional<LinkProblem> problem_;

  QTimer pollTimer_;    // every tick: the next request
  QTimer deadline_;     // single shot: the reply's time-out, or the silence (every tick)
  QTimer lookAgain_;    // single shot: the next look for a driver not had
  QTimer nextRequest_;  // single shot: each reply awaited, the next request
  QElapsedTimer lastRequest_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for write outcomes that come late
};

}  // namespace vmd
