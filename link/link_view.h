// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the device link shows in the window: the connection indicator, the hardware version and
// the status polling. The link hands over records; the window makes the texts of them (display/).
// The window implements it; tests record it.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/driver_protocol.h"

namespace vmd {

class HidDevice;

// One entry of the device list: what names the device and the device taken for the program's use
// (null if the component would not hand it out).
struct DeviceListEntry {
  std::string productName;  // the product string as 8-bit text; empty when there is none
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  HidDevice* device = nullptr;
};

class LinkView {
 public:
  virtual ~LinkView() = default;
  // Indicator states: text, then background; the first two also stop status polling.
  virtual void ShowNoConnection() = 0;
  virtual void ShowDisconnected() = 0;
  virtual void ShowConnected() = 0;
  // The driver identified itself: the indicator's text becomes the connection text of `info`, its
  // colour unchanged.
  virtual void ShowIdentification(const TDriverInfo& info) = 0;
  virtual void ShowHardwareVersion(float version) = 0;
  // Starts status polling; a poll already running keeps its rhythm.
  virtual void EnablePolling() = 0;
  // The device list, in list order, after each enumeration.
  virtual void ShowDeviceList(const std::vector<DeviceListEntry>& list) = 0;
  // A driver is present but cannot be opened for reading and writing (the indicator shows
  // "No connection"): tells the person at the machine which device and why, outside the window.
  virtual void ReportRefusedDriver(const std::string& path) = 0;
  // A status reply was read into the records. The monitor draws the records on its own timer and
  // needs no word of it; a view that keeps every report (a plot, a recording) does.
  virtual void StatusReceived() {}
  // Whether StatusReceived must come for every status reply, also one just like the last. If not,
  // such a reply may be dropped before it reaches the main thread: the records stay as they are.
  virtual bool NeedsEveryStatusReply() const { return false; }
};

}  // namespace vmd
