// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Report exchange with the attached driver: framing and writing commands, polling for status, and
// turning the replies handed over by the HID component into the driver records.

#include <cstdint>
#include <span>

#include "link/hid/hid_device.h"
#include "link/link_view.h"
#include "protocol/driver_protocol.h"

namespace vmd {

// What the driver last reported. One instance for the whole run; nothing ever clears it.
struct DriverRecords {
  TDriverInfo info;
  TDriverLimits limits;
  TDriverStatus status;
};

// Owns the link state (which device commands go to, and whether they go at all) and the driver
// records; discovery attaches and detaches the driver, the window reads the records.
class ReportExchange {
 public:
  explicit ReportExchange(LinkView& view) : view_(view) {}

  // Commands go to `device` from now on. Main thread, as everything here.
  void Attach(HidDevice& device);
  // No device: commands go nowhere.
  void Detach();
  bool Connected() const { return DeviceConnected; }
  HidDevice* Device() const { return CurrentDevice; }
  const DriverRecords& Records() const { return records_; }

  // Sends one output report carrying `payload` after the report ID, at the device's output report
  // length. Nothing is sent while not connected or when the length cannot be had; a failed write
  // loses the command.
  void SendReport(std::span<const std::uint8_t> payload);
  void SendCommand(std::uint8_t code);

  // Poll timer tick: asks the attached driver for its status.
  void ReadDataTimerTimer();

  // The data handler installed on the attached device.
  void HidDataReceived(HidDevice& device, std::uint8_t reportId,
                       std::span<const std::uint8_t> data);

 private:
  bool DeviceConnected = false;
  HidDevice* CurrentDevice = nullptr;
  DriverRecords records_;
  LinkView& view_;
};

}  // namespace vmd
