// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Linux: an open hidraw node, read and written by the device's thread. A read waits in poll() for
// a report or for Interrupt (an eventfd), so the thread sleeps in the kernel until either comes.
// hidapi lists the devices; it offers no way to wait for input and a wake-up at once, which the
// device's thread needs to serve writes without delay.
// The node is opened and written by a helper process (hidraw_helper.h), so that no thread here
// ever waits in the kernel for a USB device that takes no output report: the device's thread
// waits for the helper instead, and AbandonWrites ends that wait.

#include <atomic>
#include <memory>
#include <string>

#include "link/hid/hid_backend.h"
#include "link/hid/hidraw_helper.h"

namespace vmd {

class HidrawConnection : public HidConnection {
 public:
  // A connection to the hidraw node `path`, opened on its first use by the device's thread; null
  // when this user may not read and write the node. `numberedReports`: whether the device's
  // reports carry a report ID (hidraw leaves the ID byte out of the input reports of devices
  // without numbered reports, and a 0 is put in front of them here).
  static std::unique_ptr<HidConnection> Open(const std::string& path, bool numberedReports);

  ~HidrawConnection() override;
  HidrawConnection(const HidrawConnection&) = delete;
  HidrawConnection& operator=(const HidrawConnection&) = delete;

  // Both fail (-1) when the node cannot be opened after all (it went, or access was withdrawn).
  int Read(std::span<std::uint8_t> buffer, int timeoutMs) override;
  int Write(std::span<const std::uint8_t> report) override;
  bool CanInterrupt() const override { return true; }
  void Interrupt() override;
  // Unless no helper could be started: the thread then opens and writes itself.
  bool CanAbandonWrites() const override { return !helperFailed_; }
  void AbandonWrites() override;

 private:
  HidrawConnection(std::string path, int wake, bool numberedReports);
  // Device thread: 1 when the node is open, 0 when it is not yet or a wake-up came meanwhile
  // (`timeoutMs` passed, Interrupt), -1 when it cannot be opened or writes were abandoned.
  int Opened(int timeoutMs);
  // Drains the eventfd; true when writes were abandoned meanwhile.
  bool TakeWakeUp();

  std::string path_;
  int wake_;  // eventfd: Interrupt and AbandonWrites
  bool numberedReports_;
  // The device's thread's alone:
  int fd_ = -1;
  bool openFailed_ = false;
  std::unique_ptr<HidrawHelper> helper_;
  // Any thread:
  std::atomic<bool> helperFailed_ = false;
  std::atomic<bool> abandoned_ = false;
};

}  // namespace vmd
