// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Linux: an open hidraw node, read and written by the device's thread with plain system calls.
// A read waits in poll() for a report or for Interrupt (an eventfd), so the thread sleeps in the
// kernel until either comes. hidapi lists the devices; it offers no way to wait for input and a
// wake-up at once, which the device's thread needs to serve writes without delay.

#include <memory>
#include <string>

#include "link/hid/hid_backend.h"

namespace vmd {

class HidrawConnection : public HidConnection {
 public:
  // Opens the hidraw node `path` for reading and writing; null when that fails or the node is not
  // a hidraw device. `numberedReports`: whether the device's reports carry a report ID (hidraw
  // leaves the ID byte out of the input reports of devices without numbered reports, and a 0 is
  // put in front of them here).
  static std::unique_ptr<HidConnection> Open(const std::string& path, bool numberedReports);

  ~HidrawConnection() override;
  HidrawConnection(const HidrawConnection&) = delete;
  HidrawConnection& operator=(const HidrawConnection&) = delete;

  int Read(std::span<std::uint8_t> buffer, int timeoutMs) override;
  int Write(std::span<const std::uint8_t> report) override;
  bool CanInterrupt() const override { return true; }
  void Interrupt() override;

 private:
  HidrawConnection(int fd, int wake, bool numberedReports);

  int fd_;
  int wake_;  // eventfd
  bool numberedReports_;
};

}  // namespace vmd
